#pragma once
// The ordered list of input files of a run: the lines of a list file, the matches of a wildcard pattern, or
// the one path given. Entries keep their order; duplicates stay; an entry may be empty.
#include <cstdio>
#include <string>
#include <vector>

namespace app {

using InputList = std::vector<std::string>;

constexpr int kListLineCapacity = 256;  // 255 characters and the terminator

// Reads one line of a list file into buffer (kListLineCapacity chars): up to an LF (consumed, not stored), the
// end of the file, or 255 stored characters, whichever comes first; the rest of a longer line comes back as a
// line of its own. A CR is stored and ends the line; an LF right after it is stored too when there is room.
// Returns buffer, or null when no character was stored (the end of the list, or an empty line).
char* ReadListLine(char* buffer, std::FILE* file);

// Appends every line of the list file at path, up to its first empty line, each cut at its first CR or LF;
// relative entries stay relative to the current directory. CR LF pairs read as one LF. Returns the number of
// entries in the list, 0 when the file cannot be opened.
int ReadListFile(const char* path, InputList& list);

// Appends the files matching pattern ('*' and '?' in its last component) in name order, each joined to the
// pattern's directory; directories and matches whose attributes cannot be read are skipped. Returns the
// number of entries in the list.
int ExpandWildcard(const char* pattern, InputList& list);

}  // namespace app
