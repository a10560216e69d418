/*
 * Writes a file under a temporary identity and moves it to its name only on Commit. Open prefers
 * an unnamed O_TMPFILE in the target's directory and falls back to an exclusively created hidden
 * file beside the target. Commit syncs the data, gives an unnamed file a hidden name through
 * /proc/self/fd, closes it and renames it over the target. Every failure goes through Failed,
 * which records the errno, writes the message and discards, so after a failure the object holds no
 * descriptor and no temporary name.
 */
#include "xps/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xps {
namespace {

// A path without a slash is in the current directory; a path whose only slash is the first
// character is in /.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh hidden name beside the target, created exclusively so no existing file is ever reused.
int CreateNamedTemp(const std::string& target, std::string* tempPath, int* err) {
  // The process id and a counter keep names apart between processes and between calls. With O_EXCL
  // a taken name fails with EEXIST, and the next counter value is tried, up to 100 times.
  static unsigned counter = 0;
  const std::string dir = DirectoryOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dir + "/." + BaseOf(target) + "." + std::to_string(getpid()) + "." +
                            std::to_string(counter++) + ".tmp";
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tempPath = candidate;
      return fd;
    }
    // Any other error, such as a missing directory, ends the search at once.
    if (errno != EEXIST) {
      *err = errno;
      return -1;
    }
  }
  *err = EEXIST;
  return -1;
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Failed(const std::string& reason, int err, std::string* error) {
  systemError_ = err;
  *error = "cannot write \"" + target_ + "\": " + reason;
  Discard();
  return false;
}

bool AtomicFile::Open(const std::string& targetPath, std::string* error) {
  // Opening again first drops whatever an earlier Open left uncommitted.
  Discard();
  target_ = targetPath;
  systemError_ = 0;
  // An empty path or one that ends in a slash has no file name.
  if (targetPath.empty() || targetPath.back() == '/') return Failed("not a file name", EISDIR, error);
  struct stat st;
  if (stat(targetPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failed("it is a directory", EISDIR, error);
  // The unnamed file is given a name at the end through /proc/self/fd; without /proc, name it from the start.
  const bool canName = access("/proc/self/fd", X_OK) == 0;
  // O_TMPFILE is given the directory, not a file name.
  fd_ = canName ? open(DirectoryOf(targetPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
  if (fd_ >= 0) {
    tempPath_.clear();
    return true;
  }
  int err = canName ? errno : EOPNOTSUPP;
  // Only these errors lead to the named fallback; any other error from the O_TMPFILE open is
  // reported as it is.
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    fd_ = CreateNamedTemp(targetPath, &tempPath_, &err);
    if (fd_ >= 0) return true;
  }
  return Failed(strerror(err), err, error);
}

bool AtomicFile::Commit(std::string* error) {
  if (fd_ < 0) return Failed("the file is not open", EBADF, error);
  if (fsync(fd_) != 0) return Failed(strerror(errno), errno, error);
  if (tempPath_.empty()) {
    // Give the unnamed file a hidden name first: linkat cannot replace an existing target, rename can.
    const std::string dir = DirectoryOf(target_);
    static unsigned counter = 0;
    std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
      std::string candidate = dir + "/." + BaseOf(target_) + "." + std::to_string(getpid()) + ".l" +
                              std::to_string(counter++) + ".tmp";
      // AT_SYMLINK_FOLLOW makes linkat link the open file that the /proc entry refers to, not the
      // link itself. EEXIST means the candidate name is taken, and the next counter value is
      // tried.
      if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempPath_ = candidate;
      } else if (errno != EEXIST) {
        return Failed(strerror(errno), errno, error);
      }
    }
    if (tempPath_.empty()) return Failed("no free temporary name", EEXIST, error);
  }
  const int closed = close(fd_);
  // errno is saved before anything else can change it. fd_ is reset whatever close returned, so
  // Discard never closes it a second time.
  const int closeError = errno;
  fd_ = -1;
  if (closed != 0) return Failed(strerror(closeError), closeError, error);
  // If the rename fails, Failed unlinks the hidden temporary name, and the target stays as it was.
  if (rename(tempPath_.c_str(), target_.c_str()) != 0) return Failed(strerror(errno), errno, error);
  // Cleared so that the destructor's Discard does not unlink that name after the rename.
  tempPath_.clear();
  return true;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // An unnamed file has no path to unlink; closing it above is enough.
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace xps
