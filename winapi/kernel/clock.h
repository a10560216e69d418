#pragma once
// Tick count and sleep. Both go through replaceable functions so that tests of code that waits (the spooler
// start) can run a scripted clock instead of the real one; production code never replaces them.
#include <functional>

#include "platform_types/win_types.h"

// Milliseconds of a monotonic clock, cut to 32 bits (wraps after about 49.7 days; compare differences as
// unsigned 32-bit values).
DWORD GetTickCount();
// Suspends the calling thread for `milliseconds`.
void Sleep(DWORD milliseconds);

namespace kernel {
using TickSource = std::function<DWORD()>;
using SleepFunction = std::function<void(DWORD)>;
// Replace the tick source / sleep; an empty function restores the real one. Each returns the one it replaced
// (empty when it was the real one). Process-wide; not for concurrent use with the calls they replace.
TickSource SetTickSource(TickSource source);
SleepFunction SetSleepFunction(SleepFunction sleep);
}  // namespace kernel
