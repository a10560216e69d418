#include "options/terminal_text.h"

namespace options {

namespace {

bool IsControl(unsigned char c, bool keepLineBreaks) {
  if (keepLineBreaks && (c == '\n' || c == '\t')) return false;
  return c < 0x20 || c == 0x7F;
}

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool keepLineBreaks) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      shown += IsControl(byte, keepLineBreaks) ? '?' : static_cast<char>(byte);
      ++at;
      continue;
    }
    const size_t length = SequenceLength(text, at);
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      shown += '?';  // a C1 control written in UTF-8
    } else if (length > 0) {
      shown.append(text.substr(at, length));
    } else {
      // A byte outside any sequence: kept as it is, unless a terminal in an 8-bit mode takes it for a C1
      // control.
      shown += byte <= 0x9F ? '?' : static_cast<char>(byte);
      at += 1;
      continue;
    }
    at += length;
  }
  return shown;
}

}  // namespace options
