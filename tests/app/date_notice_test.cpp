/*
 * For each table row, the date source is swapped for a lambda returning that row's date.
 * SetDateSource returns the previous source, so it is restored right after ShowDateNotice and
 * before any expectation. Standard output must stay empty, and IsNoticeDate must agree with the
 * table. On a notice date, standard error holds text naming the program and ending in a newline;
 * on any other date it stays empty.
 */
#include "app/date_notice.h"

#include <gtest/gtest.h>

#include <string>

using app::IsNoticeDate;
using app::LocalDate;
using app::ShowDateNotice;

namespace {

TEST(DateNotice, WrittenToStandardErrorOnlyOnTheFiveDates) {
  // Columns: date, whether the notice shows.
  struct Case {
    LocalDate date;
    bool shown;
  };
  const Case kCases[] = {
      {{2001, 1, 1}, true},   {{2001, 1, 13}, true},  {{2001, 7, 19}, true},  {{2001, 8, 1}, true},
      {{2005, 10, 1}, true},  {{2002, 1, 1}, false},  {{2001, 1, 2}, false},  {{2005, 1, 10}, false},
      {{2026, 12, 17}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    app::DateSource previous = app::SetDateSource([&] { return c.date; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ShowDateNotice();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    app::SetDateSource(previous);
    EXPECT_EQ(out, "");
    EXPECT_EQ(IsNoticeDate(c.date), c.shown);
    if (c.shown) {
      EXPECT_NE(err.find("Tessaly"), std::string::npos);
      EXPECT_EQ(err.back(), '\n');
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
