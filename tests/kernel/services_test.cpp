// Last error, clock, version, strings and broadcast.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "winapi/kernel/broadcast.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/last_error.h"
#include "winapi/kernel/strings.h"
#include "winapi/kernel/version.h"

// A new thread starts at ERROR_SUCCESS, and the error it sets stays its own, so this thread still
// reads 1801, which the next test shows is ERROR_INVALID_PRINTER_NAME.
TEST(LastError, IsPerThread) {
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  DWORD seenByOther = 1;
  std::thread other([&] { seenByOther = GetLastError(); SetLastError(ERROR_ACCESS_DENIED); });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), 1801u);
}

TEST(LastError, UsesThePlatformNumbers) {
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, 2u);
  EXPECT_EQ(ERROR_ACCESS_DENIED, 5u);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, 87u);
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, 122u);
  EXPECT_EQ(ERROR_INVALID_PRINTER_NAME, 1801u);
}

TEST(Clock, RealTickCountIsMonotonic) {
  DWORD a = GetTickCount();
  Sleep(2);
  DWORD b = GetTickCount();
  // Unsigned subtraction keeps the difference right across a wrap, while a second reading earlier
  // than the first would give 0x80000000 or more.
  EXPECT_LT(b - a, 0x80000000u);
}

TEST(Clock, InjectedSleepAndTicksAreUsedAndRestored) {
  DWORD now = 0xFFFFFF00u;  // close to the wrap, which callers must survive
  std::vector<DWORD> pauses;
  kernel::SetTickSource([&] { return now; });
  kernel::SetSleepFunction([&](DWORD ms) {
    pauses.push_back(ms);
    now += ms;
  });
  DWORD start = GetTickCount();
  Sleep(1000);
  Sleep(3000);
  EXPECT_EQ(pauses, (std::vector<DWORD>{1000, 3000}));
  // Trace: start is 0xFFFFFF00 and the two pauses add 4000, so now wraps to 0xEA0; 0xEA0 -
  // 0xFFFFFF00 in unsigned 32-bit arithmetic is 4000.
  EXPECT_EQ(GetTickCount() - start, 4000u);
  // Each setter returns the function it replaces, and an empty one puts back the real source. The
  // second empty sleep setter therefore returns the empty function stored just before it.
  EXPECT_FALSE(kernel::SetTickSource({}) == nullptr);
  EXPECT_FALSE(kernel::SetSleepFunction({}) == nullptr);
  EXPECT_FALSE(kernel::SetSleepFunction({}));
}

TEST(Version, ReportsTheNtFamilyUnlessReplaced) {
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
  EXPECT_GE(GetVersion() & 0xFF, 5u);
  DWORD old = kernel::SetReportedVersion(0x80000004u);
  EXPECT_NE(GetVersion() & 0x80000000u, 0u);
  kernel::SetReportedVersion(0);
  EXPECT_EQ(GetVersion(), old);
}

TEST(Strings, LengthOfNullIsZero) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA("Microsoft XPS Document Writer"), 29);
}

TEST(Broadcast, WinIniChangeIsAHarmlessSuccess) {
  DWORD_PTR result = 7;
  // result starts at 7, so the check shows the call wrote 0 into it; a null result pointer is
  // accepted as well.
  EXPECT_NE(SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, nullptr), 0);
}
