#include "options/terminal_text.h"

#include <unistd.h>

#include <cstdio>

#include "options/utf8.h"

namespace options {

namespace {

bool IsControl(char32_t c, bool keepLineBreaks) {
  if (keepLineBreaks && (c == '\n' || c == '\t')) return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool keepLineBreaks) {
  bool plain = true;
  for (char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x80 || IsControl(c, keepLineBreaks)) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  for (char32_t c : DecodeUtf8(text)) {
    if (IsControl(c, keepLineBreaks)) {
      shown += '?';
    } else {
      AppendUtf8(shown, c);
    }
  }
  return shown;
}

void PutStandardOutput(std::string_view text) {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  const std::string shown = terminal ? TerminalSafe(text, true) : std::string(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

}  // namespace options
