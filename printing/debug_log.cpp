#include "printing/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "options/terminal_printer.h"

namespace printing {

void LogDebug(bool enabled, const char* format, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  char small[1024];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length >= static_cast<int>(sizeof small)) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  } else if (length > 0) {
    text = small;
  }
  va_end(again);
  // File and printer names in the lines are outside text: a terminal shows them escaped.
  options::Terminal().OutShown(text);
}

}  // namespace printing
