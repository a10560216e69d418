/*
 * Emulates file attribute queries and wildcard directory search with POSIX calls. FindFirstFileA
 * splits the pattern at its last slash, reads the directory once, keeps the names whose last
 * component matches, sorts them and returns a heap Search as the handle. FindNextFileA walks that
 * list, calling stat on each name so that entries removed since the listing are skipped, and
 * FindClose deletes the Search.
 */
#include "winapi/kernel/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "winapi/kernel/last_error.h"

namespace {

// State behind a search handle: the matched names, already sorted, and the index of the next one
// to return.
struct Search {
  std::string directory;  // with a trailing '/', or empty for the current directory
  std::vector<std::string> names;
  size_t next = 0;
};

// 100 ns intervals from 1601-01-01 to the Unix epoch.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

// Seconds and nanoseconds become 100 ns units added to the epoch offset; e.g. tv_sec 1 and tv_nsec
// 500 give the offset plus 10000005, which is then split into low and high 32-bit halves.
FILETIME ToFileTime(const timespec& t) {
  uint64_t value = kEpochDifference + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
                   static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // A file its owner cannot write gets FILE_ATTRIBUTE_READONLY alone, which replaces NORMAL; a
  // directory its owner cannot write gets DIRECTORY | READONLY.
  if (!(st.st_mode & S_IWUSR)) {
    attributes = (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes) | FILE_ATTRIBUTE_READONLY;
  }
  return attributes;
}

bool FillFindData(const Search& search, const std::string& name, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  struct stat st {};
  std::string full = search.directory.empty() ? name : search.directory + name;
  if (stat(full.c_str(), &st) != 0) return false;  // vanished since the listing
  data->dwFileAttributes = AttributesOf(st);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  auto size = static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return true;
}

// Orders by case-folded bytes first, then shorter before longer, then by raw bytes; e.g. "a" < "B"
// < "b1", and "B" < "b" only through the final tie-break.
bool NameLess(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Fills `data` from the search's next name that still exists; false when none is left.
bool Advance(Search& search, WIN32_FIND_DATAA* data) {
  while (search.next < search.names.size()) {
    if (FillFindData(search, search.names[search.next++], data)) return true;
  }
  return false;
}

}  // namespace

namespace kernel {
bool MatchesWildcard(const char* pattern, const char* name) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile patterns.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      // After a mismatch, the last star absorbs one more name character and matching resumes just
      // past the star; e.g. "*.txt" against "a.b.txt" retries from each position until ".txt"
      // lines up with the end.
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Only stars may remain once the name is used up; e.g. "a**" matches "a", but "a?" does not.
  return *pattern == '\0';
}
}  // namespace kernel

DWORD GetFileAttributesA(LPCSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (stat(path, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data || !*pattern) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text = pattern;
  size_t slash = text.find_last_of("/\\");
  auto search = new Search;
  std::string namePattern = text;
  if (slash != std::string::npos) {
    search->directory = text.substr(0, slash + 1);
    // Backslashes become slashes so that opendir and stat see a POSIX path; "scans\\p*.tif" reads
    // directory "scans/" with the name pattern "p*.tif".
    for (char& c : search->directory) {
      if (c == '\\') c = '/';
    }
    namePattern = text.substr(slash + 1);
  }
  DIR* dir = opendir(search->directory.empty() ? "." : search->directory.c_str());
  if (!dir) {
    // A missing directory and a non-directory component both report ERROR_PATH_NOT_FOUND here,
    // whereas ErrorFromErrno would map ENOENT to ERROR_FILE_NOT_FOUND.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strlen(name) >= MAX_PATH) continue;
    if (kernel::MatchesWildcard(namePattern.c_str(), name)) search->names.emplace_back(name);
  }
  closedir(dir);
  std::sort(search->names.begin(), search->names.end(), NameLess);
  // Advance also skips names that vanished, so a listing whose every match was removed reports
  // ERROR_FILE_NOT_FOUND and frees the Search.
  if (!Advance(*search, data)) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  if (!handle || handle == INVALID_HANDLE_VALUE || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once next reaches the end it stays there, so every later call also returns FALSE with
  // ERROR_NO_MORE_FILES.
  if (!Advance(*static_cast<Search*>(handle), data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<Search*>(handle);
  return TRUE;
}
