// Standard papers named instead of numbered on the command line.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

TEST(PaperNames, ANameGivesThePagesOfItsNumber) {
  // name, the -paper texts that must give the same pages, the size of those pages in millimetres
  struct Case {
    const char* name;
    std::vector<std::string> papers;
    // The page size in millimetres that every text in papers must give.
    double widthMm, heightMm;
  };
  const Case kCases[] = {
      {"A4", {"9", "a4", "A4"}, 210.0, 297.0},
      {"Letter", {"1", "letter", "LETTER"}, 215.9, 279.4},
      {"a name with a qualifier and blanks", {"12", "B4", "b4 (jis)"}, 257.0, 364.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    // A two-page TIFF, so each run's page markup is checked for both pages.
    ASSERT_TRUE(WriteTiff(dir.File("in.tif"), 30, 20, {Colour{255, 0, 0}, Colour{0, 0, 255}}, 72));
    std::vector<std::string> markups;
    for (size_t i = 0; i < c.papers.size(); ++i) {
      const std::string out = dir.File("out" + std::to_string(i) + ".xps");
      testsupport::ProcessResult r = RunTessaly({"-paper", c.papers[i], "in.tif", out}, dir.path());
      ASSERT_EQ(r.exitCode, 1) << c.papers[i] << r.out << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(testsupport::CheckXps(out));
      ASSERT_EQ(PageCount(out), 2);
      for (int page = 1; page <= 2; ++page) {
        PageSize size = PageSizeOf(out, page);
        // FromMm converts millimetres into the page units that PageSizeOf reports; 0.5 of a unit
        // absorbs rounding.
        EXPECT_NEAR(size.width, FromMm(c.widthMm), 0.5) << c.papers[i];
        EXPECT_NEAR(size.height, FromMm(c.heightMm), 0.5) << c.papers[i];
        markups.push_back(PageMarkup(out, page));
      }
    }
    // markups holds the pages run by run, page 1 then page 2, so i % 2 compares each with the same
    // page of the first run: i = 2 with 0, 3 with 1, 4 with 0, 5 with 1.
    for (size_t i = 2; i < markups.size(); ++i) EXPECT_EQ(markups[i], markups[i % 2]) << "page markup " << i;
  }
}

}  // namespace
}  // namespace e2e
