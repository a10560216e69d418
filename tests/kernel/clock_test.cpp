#include "winapi/kernel/clock.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Clock, RealTickCountAdvancesAtLeastAsLongAsTheRealSleep) {
  // A tick count that stood still, ran backwards or counted in coarser units than milliseconds would fail.
  for (const DWORD pause : {20u, 50u}) {
    SCOPED_TRACE(pause);
    const DWORD before = GetTickCount();
    Sleep(pause);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, pause);
    EXPECT_LT(elapsed, 0x80000000u) << "the tick count went backwards";
  }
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
  EXPECT_EQ(GetTickCount() - start, 4000u);
  EXPECT_FALSE(kernel::SetTickSource({}) == nullptr);
  EXPECT_FALSE(kernel::SetSleepFunction({}) == nullptr);
  EXPECT_FALSE(kernel::SetSleepFunction({}));
}
