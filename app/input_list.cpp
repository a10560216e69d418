/*
 * Fills an InputList from a list file or a wildcard pattern. A list file is opened in binary mode
 * and read through GetTextChar, which folds CR LF into LF. ReadListLine then returns lines of at
 * most 255 characters, and ReadListFile cuts each one at its first CR or LF. Wildcard matches come
 * from the find-file calls and are rebuilt on the pattern's drive and folder.
 */
#include "app/input_list.h"

#include "winapi/kernel/files.h"
#include "winapi/paths/paths.h"

namespace app {

namespace {

// A list file is read as text, where a CR LF pair reads as a single LF and a lone CR stays a CR.
int GetTextChar(std::FILE* file) {
  int c = std::fgetc(file);
  if (c != '\r') return c;
  int next = std::fgetc(file);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, file);
  return '\r';
}

}  // namespace

char* ReadListLine(char* buffer, std::FILE* file) {
  int stored = 0;
  while (stored < kListLineCapacity - 1) {
    int c = GetTextChar(file);
    if (c == EOF || c == '\n') break;
    buffer[stored++] = static_cast<char>(c);
    if (c == '\r') {
      int next = GetTextChar(file);
      if (next == '\n' && stored < kListLineCapacity - 1) {
        buffer[stored++] = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
      break;
    }
  }
  buffer[stored] = '\0';
  // An empty line and the end of the file both return null here, so ReadListFile stops at the
  // first empty line.
  return stored == 0 ? nullptr : buffer;
}

int ReadListFile(const char* path, InputList& list) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  char line[kListLineCapacity];
  while (ReadListLine(line, file)) {
    for (char* p = line; *p; ++p) {
      if (*p == '\r' || *p == '\n') {
        *p = '\0';
        break;
      }
    }
    list.emplace_back(line);
  }
  std::fclose(file);
  return static_cast<int>(list.size());
}

int ExpandWildcard(const char* pattern, InputList& list) {
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(pattern, drive, dir, fname, ext);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  // No match is not an error: the list comes back unchanged, and the count is the size of the
  // whole list, not the number of matches added.
  if (search == INVALID_HANDLE_VALUE) return static_cast<int>(list.size());
  do {
    char matchName[_MAX_FNAME], matchExt[_MAX_EXT], path[_MAX_PATH];
    _splitpath(found.cFileName, nullptr, nullptr, matchName, matchExt);
    _makepath(path, drive, dir, matchName, matchExt);
    if (path[0] == '\0') continue;  // too long to name: never cut a path into another file's name
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    list.emplace_back(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return static_cast<int>(list.size());
}

}  // namespace app
