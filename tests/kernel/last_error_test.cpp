/*
 * Checks that the last error is per thread: a new thread sees success, and what it sets never
 * reaches the starting thread.
 */
#include "winapi/kernel/last_error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  DWORD seenByOther = 1;
  std::thread other([&] { seenByOther = GetLastError(); SetLastError(ERROR_ACCESS_DENIED); });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), 1801u);
}
