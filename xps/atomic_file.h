#pragma once
// A file that appears under its name only when it is complete. The bytes go to an unnamed file in the
// target's directory (O_TMPFILE), or where the file system has none, to a hidden temporary file beside the
// target; Commit renames it over the target, Discard removes it. Until Commit, an earlier file of the
// target's name is untouched; a process that dies before Commit leaves no named partial file behind where
// O_TMPFILE works, and at most the hidden temporary file elsewhere.
#include <string>

namespace xps {

class AtomicFile {
public:
  AtomicFile() = default;
  ~AtomicFile();  // discards an uncommitted file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Opens for reading and writing. False with *error naming the target and the system's reason (missing or
  // unwritable directory, ...).
  bool Open(const std::string& targetPath, std::string* error);
  int fd() const { return fd_; }
  // Syncs, closes and renames over the target. False with *error; the temporary file is removed then.
  bool Commit(std::string* error);
  // Closes and removes the temporary file; safe to call more than once.
  void Discard();
  // The errno behind the last failure of Open or Commit, 0 when none was given.
  int SystemError() const { return systemError_; }

private:
  bool Failed(const std::string& reason, int err, std::string* error);

  std::string target_;
  std::string tempPath_;  // named temporary file; empty while the file is unnamed
  int fd_ = -1;
  int systemError_ = 0;
};

}  // namespace xps
