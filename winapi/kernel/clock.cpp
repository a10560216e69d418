/*
 * Gives the tick count and sleep through optional replacement functions, falling back to the
 * steady clock and the standard sleep when none is set; each setter swaps its function in and
 * returns the previous one.
 */
#include "winapi/kernel/clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {
kernel::TickSource& Ticks() {
  static kernel::TickSource source;
  return source;
}
kernel::SleepFunction& Sleeper() {
  static kernel::SleepFunction sleeper;
  return sleeper;
}
}  // namespace

DWORD GetTickCount() {
  if (Ticks()) return Ticks()();
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps only the low 32 bits, which is where the wrap comes from.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void Sleep(DWORD milliseconds) {
  if (Sleeper()) {
    Sleeper()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace kernel {
TickSource SetTickSource(TickSource source) { return std::exchange(Ticks(), std::move(source)); }
SleepFunction SetSleepFunction(SleepFunction sleep) { return std::exchange(Sleeper(), std::move(sleep)); }
}  // namespace kernel
