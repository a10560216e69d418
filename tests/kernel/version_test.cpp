/*
 * Checks that GetVersion reports the NT family by default, and that a SetReportedVersion override
 * takes effect until passing 0 restores the earlier value.
 */
#include "winapi/kernel/version.h"

#include <gtest/gtest.h>

TEST(Version, ReportsTheNtFamilyUnlessReplaced) {
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
  EXPECT_GE(GetVersion() & 0xFF, 5u);
  DWORD old = kernel::SetReportedVersion(0x80000004u);
  EXPECT_NE(GetVersion() & 0x80000000u, 0u);
  kernel::SetReportedVersion(0);
  EXPECT_EQ(GetVersion(), old);
}
