/*
 * Splits, joins and absolutizes paths with string scanning alone, never touching the file system
 * except to read the current directory. _splitpath finds the last separator and then the last dot
 * after it, and hands each part to CopyPart, which cuts it to its buffer and terminates it.
 * _makepath builds the joined text in a std::string and copies it out only when it fits whole;
 * _makepath_s applies that rule to a caller-sized buffer. _fullpath puts the current directory in
 * front of a relative input, splits the text on '/', folds "." and ".." on a stack of components
 * and joins them again.
 */
#include "winapi/paths/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

void CopyPart(char* dest, size_t capacity, const char* begin, size_t length) {
  if (dest == nullptr) return;
  // capacity - 1 leaves room for the terminator, so a part that is too long loses its tail and
  // still ends in a NUL.
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(dest, begin, length);
  dest[length] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  if (path == nullptr) path = "";
  size_t length = std::strlen(path);
  size_t nameStart = 0;
  for (size_t i = 0; i < length; ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  size_t dot = length;
  // The scan stops at nameStart, so a dot in the directory never counts: for "a.b/c", nameStart is
  // 4, no dot is found, fname is "c" and ext is "".
  for (size_t i = length; i > nameStart; --i) {
    if (path[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  // A length of 0 makes the drive the empty string.
  CopyPart(drive, _MAX_DRIVE, path, 0);
  CopyPart(dir, _MAX_DIR, path, nameStart);
  CopyPart(fname, _MAX_FNAME, path + nameStart, dot - nameStart);
  CopyPart(ext, _MAX_EXT, path + dot, length - dot);
}

int _makepath_s(char* path, size_t size, const char* /*drive*/, const char* dir, const char* fname,
                const char* ext) {
  if (path == nullptr || size == 0) return EINVAL;
  std::string joined;
  if (dir != nullptr && *dir != '\0') {
    joined = dir;
    if (!IsSeparator(joined.back())) joined += '/';
  }
  if (fname != nullptr) joined += fname;
  if (ext != nullptr && *ext != '\0') {
    if (*ext != '.') joined += '.';
    joined += ext;
  }
  // size - 1 keeps a byte for the terminator: with size 4, "a/b" fits and "a/bc" gives ERANGE.
  if (joined.size() > size - 1) {
    path[0] = '\0';
    return ERANGE;
  }
  std::memcpy(path, joined.c_str(), joined.size() + 1);
  return 0;
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  _makepath_s(path, _MAX_PATH, drive, dir, fname, ext);
}

char* _fullpath(char* absPath, const char* relPath, size_t maxLength) {
  std::string input = relPath == nullptr ? "" : relPath;
  std::string start;
  if (input.empty() || input[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      // A cwd buffer that is too small doubles, starting at 4096 bytes, until it has grown past 1
      // MiB; any errno other than ERANGE fails at once.
      if (errno != ERANGE || cwd.size() > (1u << 20)) return nullptr;
      cwd.resize(cwd.size() * 2);
    }
    start = cwd.data();
    start += '/';
  }
  start += input;

  std::vector<std::string> parts;
  size_t pos = 0;
  // The `<=` lets the text after the last '/' be read as the final component; when start ends in
  // '/', that component is empty and is skipped.
  while (pos <= start.size()) {
    size_t next = start.find('/', pos);
    if (next == std::string::npos) next = start.size();
    std::string part = start.substr(pos, next - pos);
    if (part == "..") {
      // A ".." that finds no component to drop is ignored, so "/.." gives "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = next + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";

  // With a null absPath, the size is checked against _MAX_PATH before anything is allocated, so
  // malloc runs only for a result that fits.
  bool allocated = absPath == nullptr;
  if (allocated) maxLength = _MAX_PATH;
  if (result.size() + 1 > maxLength) return nullptr;
  if (allocated) {
    absPath = static_cast<char*>(std::malloc(_MAX_PATH));
    if (absPath == nullptr) return nullptr;
  }
  std::memcpy(absPath, result.c_str(), result.size() + 1);
  return absPath;
}
