/*
 * Checks that CountPages reports the frame count of anything that opens as an image and -1 for
 * everything else: text, a missing path and a directory. The fixtures are written into a temporary
 * directory. The JPEG saved under a .tif name shows that the content, not the extension, decides.
 */
#include "app/count_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/app/image_fixtures.h"
#include "tests/support/temp_dir.h"

using app::CountPages;

namespace {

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

}  // namespace
