/*
 * Reports a fixed version word unless a nonzero override has been stored atomically.
 */
#include "winapi/kernel/version.h"

#include <atomic>

namespace {
constexpr DWORD kNtVersion = (19041u << 16) | (0u << 8) | 10u;  // 10.0, build 19041
std::atomic<DWORD> reported{0};
}  // namespace

DWORD GetVersion() {
  DWORD value = reported.load();
  return value ? value : kNtVersion;
}

namespace kernel {
DWORD SetReportedVersion(DWORD version) {
  DWORD old = reported.exchange(version);
  // A zero previous value means there was no override, so the built-in value is returned instead.
  return old ? old : kNtVersion;
}
}  // namespace kernel
