/*
 * Checks how far a UTF-8 text may be cut within a byte limit. A cut never falls inside a complete
 * multi-byte sequence, while stray continuation bytes, Latin-1 bytes and a truncated final
 * sequence count as single bytes. CopyTextCut builds on this and terminates the result within the
 * given capacity.
 */
#include "options/text_cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Utf8Cut, NeverSplitsAWholeSequence) {
  // Columns: row name, text, byte limit, expected kept bytes.
  struct Case {
    const char* name;
    const char* text;
    size_t maxBytes;
    size_t keep;
  };
  const Case kCases[] = {
      {"fits", "abc", 3, 3},
      {"ascii cut", "abcdef", 4, 4},
      {"cut after a whole 2-byte char", "ab\xC3\xA9x", 4, 4},
      {"cut inside a 2-byte char", "abc\xC3\xA9", 4, 3},
      {"cut inside a 3-byte char, after the lead", "a\xE2\x82\xAC", 2, 1},
      {"cut inside a 3-byte char, after two bytes", "a\xE2\x82\xAC", 3, 1},
      {"cut inside a 4-byte char", "\xF0\x9F\x98\x80!", 3, 0},
      {"4-byte char fits whole", "\xF0\x9F\x98\x80!", 4, 4},
      {"stray continuation bytes are single bytes", "ab\x80\x80\x80\x80", 4, 4},
      {"Latin-1 text is cut bytewise", "caf\xE9 au lait", 4, 4},
      {"truncated sequence at the end is cut bytewise", "ab\xE2\x82", 3, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(options::Utf8CutLength(c.text, std::strlen(c.text), c.maxBytes), c.keep);
  }
}

TEST(Utf8Cut, CopyTerminatesWithinCapacity) {
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  // A capacity of 5 leaves room for 4 text bytes. The last sequence would straddle that limit, so
  // 3 bytes are kept and false reports the cut.
  EXPECT_FALSE(options::CopyTextCut(buffer, sizeof buffer, "abc\xC3\xA9"));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(options::CopyTextCut(buffer, sizeof buffer, "ab\xC3\xA9"));
  EXPECT_STREQ(buffer, "ab\xC3\xA9");
  // A capacity of 1 holds only the terminator, which is enough for an empty text.
  EXPECT_TRUE(options::CopyTextCut(buffer, 1, ""));
  EXPECT_STREQ(buffer, "");
}

}  // namespace
