#pragma once
// The parsed form of a profile (INI) file and the lookups the profile calls make on it. Pure: bytes in,
// records out, no I/O, so the parser is tested and fuzzed from memory.
//
// Syntax, line by line (lines end at LF; a CR before it, and everything from a NUL on, are dropped; a UTF-8
// byte order mark at the very start is skipped; blanks are spaces and tabs):
//   - blank lines and lines whose first non-blank character is ';' are ignored;
//   - a line whose first non-blank character is '[' opens a section named by the text up to the next ']' (or
//     the line's end), trimmed; a later section of the same name (ASCII case ignored) is ignored whole, so
//     the keys that follow it up to the next section header are dropped;
//   - a line holding '=' inside a section is a key: the trimmed text before the first '=' is its name, the
//     trimmed text after it its value; a value wholly enclosed in a pair of matching ' or " loses them; a
//     repeated key (case ignored) keeps its first value; an empty name is ignored;
//   - every other line, and keys before the first section, are ignored.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winapi::profile {

struct ProfileKey {
  std::string name;
  std::string value;
};

// Lookups go through the indexes (ASCII-lowercased name -> position), so a file with very many sections or
// keys is parsed and searched in linear time.
struct ProfileSection {
  std::string name;
  std::vector<ProfileKey> keys;  // in file order, first occurrences only
  std::unordered_map<std::string, std::size_t> keyIndex;
};

struct ProfileFile {
  std::vector<ProfileSection> sections;  // in file order, first occurrences only
  std::unordered_map<std::string, std::size_t> sectionIndex;
};

ProfileFile ParseProfile(std::string_view bytes);

// Null when the file has no such section. Names match without regard to ASCII case.
const ProfileSection* FindSection(const ProfileFile& file, std::string_view name);
// Null when the section has no such key.
const ProfileKey* FindKey(const ProfileSection& section, std::string_view name);

// How many leading bytes of text fit into capacityBytes - 1 bytes without splitting a UTF-8 sequence: the
// whole text when it fits, else the longest prefix that ends before a continuation byte (backing off at most
// three bytes, so malformed text still gives a prefix). 0 for a capacity of 0 or 1.
std::size_t FittingLength(std::string_view text, std::size_t capacityBytes);

// The leading signed decimal integer of text, as GetPrivateProfileIntA reads it: blanks skipped, optional
// '+' or '-', digits up to the first other character, saturated to the 32-bit range; 0 without digits.
int ParseProfileInt(std::string_view text);

}  // namespace winapi::profile
