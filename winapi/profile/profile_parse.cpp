#include "winapi/profile/profile_parse.h"

#include <cstdint>
#include <limits>

namespace winapi::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The line's content: up to LF, without a trailing CR, and nothing from a NUL on (a NUL would end the text
// for every C-string consumer anyway).
std::string_view NextLine(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (std::size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace

const ProfileSection* FindSection(const ProfileFile& file, std::string_view name) {
  auto it = file.sectionIndex.find(LowerName(name));
  return it == file.sectionIndex.end() ? nullptr : &file.sections[it->second];
}

const ProfileKey* FindKey(const ProfileSection& section, std::string_view name) {
  auto it = section.keyIndex.find(LowerName(name));
  return it == section.keyIndex.end() ? nullptr : &section.keys[it->second];
}

ProfileFile ParseProfile(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());

  ProfileFile file;
  // Keys go into the section opened last, or nowhere before the first section and after a repeated one.
  // An index, not a pointer: the vector of sections may move as it grows.
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t current = kNowhere;
  while (!bytes.empty()) {
    std::string_view line = Trim(NextLine(bytes));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      name = Trim(name.substr(0, name.find(']')));
      auto [it, inserted] = file.sectionIndex.try_emplace(LowerName(name), file.sections.size());
      if (inserted) {
        file.sections.push_back(ProfileSection{std::string(name), {}, {}});
        current = it->second;
      } else {
        current = kNowhere;
      }
      continue;
    }
    std::size_t equals = line.find('=');
    if (current == kNowhere || equals == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, equals));
    if (name.empty()) continue;
    ProfileSection& section = file.sections[current];
    if (!section.keyIndex.try_emplace(LowerName(name), section.keys.size()).second) continue;
    section.keys.push_back(ProfileKey{std::string(name), std::string(Unquote(Trim(line.substr(equals + 1))))});
  }
  return file;
}

std::size_t FittingLength(std::string_view text, std::size_t capacityBytes) {
  if (capacityBytes <= 1) return 0;
  if (text.size() < capacityBytes) return text.size();
  std::size_t length = capacityBytes - 1;
  // text[length] is the first byte left out; while it continues a sequence, that sequence started inside.
  for (int backoff = 0; backoff < 3 && length > 0; ++backoff) {
    if ((static_cast<unsigned char>(text[length]) & 0xC0) != 0x80) break;
    --length;
  }
  return length;
}

int ParseProfileInt(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > -kMin) value = -kMin;  // saturate; keeps the accumulator far from overflow
  }
  if (negative) value = -value;
  if (value > kMax) value = kMax;
  if (value < kMin) value = kMin;
  return static_cast<int>(value);
}

}  // namespace winapi::profile
