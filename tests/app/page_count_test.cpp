/*
 * Runs two table-driven checks. CountPages is given files written into a temporary folder, and it
 * must return the frame count of anything that opens as an image and -1 for everything else. The
 * date notice is tested by swapping its date in through SetDateSource, so ShowDateNotice can run
 * for chosen days with both output streams captured.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/count_pages.h"
#include "app/date_notice.h"
#include "tests/app/image_fixtures.h"
#include "tests/support/temp_dir.h"

using app::CountPages;
using app::IsNoticeDate;
using app::LocalDate;
using app::ShowDateNotice;

namespace {

// One temporary folder serves every row. gone.tif is never written and the folder path itself is
// not a file, so both stand for inputs that cannot open as images.
TEST(CountPages, FramesOfWhatOpensAsAnImageElseMinusOne) {
  testsupport::TempDir dir;
  ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("photo.jpg")));
  ASSERT_TRUE(appfixtures::WriteTiff(dir.File("three.tif"), 3));
  ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("photo-named.tif")));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("notes.txt"), "not an image\n"));
  // Columns: row name, file, expected count.
  struct Case {
    const char* name;
    std::string path;
    int pages;
  };
  const Case kCases[] = {
      {"a JPEG is one page", dir.File("photo.jpg"), 1},
      {"every page of a TIFF", dir.File("three.tif"), 3},
      {"content decides, not the name", dir.File("photo-named.tif"), 1},
      {"not an image", dir.File("notes.txt"), -1},
      {"missing file", dir.File("gone.tif"), -1},
      {"a directory", dir.path(), -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountPages(c.path.c_str()), c.pages);
  }
}

TEST(DateNotice, WrittenToStandardErrorOnlyOnTheFiveDates) {
  // Columns: date, whether the notice shows.
  struct Case {
    LocalDate date;
    bool shown;
  };
  // Each false row sits beside a true one: the same day in another year, the next day, and month
  // and day swapped. A check that looked at only part of the date would fail here.
  const Case kCases[] = {
      {{2001, 1, 1}, true},   {{2001, 1, 13}, true},  {{2001, 7, 19}, true},  {{2001, 8, 1}, true},
      {{2005, 10, 1}, true},  {{2002, 1, 1}, false},  {{2001, 1, 2}, false},  {{2005, 1, 10}, false},
      {{2026, 12, 17}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    // SetDateSource returns the source it replaces. That source is put back as soon as the
    // captures end, so the fixed date does not leak into later rows or tests.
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
