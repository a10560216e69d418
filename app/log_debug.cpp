/*
 * Writes formatted diagnostics to standard output only when debug is set, flushing after each one.
 */
#include "app/log_debug.h"

#include <cstdarg>
#include <cstdio>

void LogDebug(const RunSettings& settings, const char* format, ...) {
  if (settings.debug == 0) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}
