#pragma once
// The trace that -debug asks for, written by the printer control and the parts of the run above it.

namespace printing {

// When enabled, writes the printf-style formatted text to standard output exactly as formatted (no prefix,
// no added line break) and flushes it, so debug lines and the always-written lines of other parts appear in
// the order they were made. Otherwise does nothing. Never fails visibly.
void LogDebug(bool enabled, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace printing
