#include "printing/debug_log.h"

#include <cstdarg>
#include <cstdio>

namespace printing {

void LogDebug(bool enabled, const char* format, ...) {
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace printing
