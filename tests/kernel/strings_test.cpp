/*
 * Checks that lstrlenA counts bytes and treats a null pointer as empty.
 */
#include "winapi/kernel/strings.h"

#include <gtest/gtest.h>

TEST(Strings, LengthOfNullIsZero) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA("Microsoft XPS Document Writer"), 29);
}
