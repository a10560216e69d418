/*
 * Checks global memory blocks. Allocating counts a live block, and locking a movable block yields
 * a data pointer apart from its handle. Locks nest and each unlock counts one down, and freeing
 * drops the live count. Freed or foreign handles, unknown flags and huge sizes are refused with a
 * last error.
 */
#include "winapi/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "winapi/kernel/last_error.h"

TEST(GlobalMemory, MovableZeroInitBlockIsCountedLockedAndFreed) {
  int before = kernel::LiveGlobalBlockCount();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), before + 1);
  EXPECT_EQ(GlobalSize(mem), 64u);

  auto* bytes = static_cast<BYTE*>(GlobalLock(mem));
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(static_cast<void*>(bytes), mem) << "a movable handle is not its data pointer";
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  std::memset(bytes, 0xAB, 64);
  // FALSE here means the lock count reached zero; ERROR_SUCCESS tells it apart from a failed
  // unlock.
  EXPECT_EQ(GlobalUnlock(mem), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  auto* again = static_cast<BYTE*>(GlobalLock(mem));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[63], 0xAB) << "content survives unlock and relock";
  EXPECT_NE(GlobalLock(mem), nullptr);
  EXPECT_EQ(GlobalUnlock(mem), TRUE) << "still locked once";
  EXPECT_EQ(GlobalUnlock(mem), FALSE);

  // Success returns nullptr; a refused free returns the handle, as the double free below shows.
  EXPECT_EQ(GlobalFree(mem), nullptr);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), before);
}

TEST(GlobalMemory, StaleAndForeignHandlesAreRefused) {
  HGLOBAL mem = GlobalAlloc(GHND, 8);
  ASSERT_NE(mem, nullptr);
  ASSERT_EQ(GlobalFree(mem), nullptr);

  SetLastError(0);
  EXPECT_EQ(GlobalLock(mem), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(mem), 0u);
  EXPECT_EQ(GlobalFree(mem), mem) << "a double free is refused, not performed";
  int local = 0;
  EXPECT_EQ(GlobalLock(&local), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, UnknownFlagsAndHugeSizesFailCleanly) {
  int before = kernel::LiveGlobalBlockCount();
  EXPECT_EQ(GlobalAlloc(0x8000, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Half the address space cannot be allocated, and neither failure may leave a block counted.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX / 2), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), before);
}
