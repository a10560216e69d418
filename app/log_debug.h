#pragma once
// The diagnostic line every part writes through.
#include "app/run_settings.h"

// When settings.debug is non-zero, writes the printf-style formatted text to standard output exactly as
// formatted (no prefix, no added line break) and flushes it, so debug lines and the always-written lines of
// other parts appear in the order they were made. Otherwise does nothing. Never fails visibly.
void LogDebug(const RunSettings& settings, const char* format, ...) __attribute__((format(printf, 2, 3)));
