// Whole runs of the binary: pages, paper, placement and watermarks, checked in the package and as rendered by
// both independent readers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"

namespace e2e {
namespace {

using testsupport::RenderedPage;
using testsupport::Rgb;

TEST(Conversion, EveryPageOfEveryFileWithItsWatermarkPageNumber) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  const std::vector<Colour> colours = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}};
  ASSERT_TRUE(WriteTiff(dir.File("a.tif"), 60, 80, colours, 10));
  ASSERT_TRUE(WriteTiff(dir.File("b.tif"), 60, 80, colours, 10));
  // One header watermark per page number, each on its own page only.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("marks.ini"),
                                          "[watermark1]\ntext=Seite 1\nfirstpage=1\nlastpage=1\n"
                                          "[watermark2]\ntext=Seite 2\nfirstpage=2\nlastpage=2\n"
                                          "[watermark3]\ntext=Seite 3\nfirstpage=3\nlastpage=3\n"));

  testsupport::ProcessResult r = RunTessaly(
      {"-debug", "-watermarkfile", dir.File("marks.ini"), dir.File("*.tif"), dir.File("all.xps")});
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  for (const char* file : {"a.tif", "b.tif"}) {
    for (int page = 1; page <= 3; ++page) {
      std::string line = "Convert page " + std::to_string(page) + " from '" + dir.File(file) + "' file.\n";
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
  }

  const std::string xps = dir.File("all.xps");
  EXPECT_TRUE(testsupport::CheckXps(xps));
  ASSERT_EQ(PageCount(xps), 6);
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const int numberInFile = (page - 1) % 3 + 1;
    const std::string markup = PageMarkup(xps, page);
    EXPECT_NE(markup.find("UnicodeString=\"Seite " + std::to_string(numberInFile) + "\""), std::string::npos);
    // 60 x 80 pixels at 10 dpi: a 152 x 203 mm page filled by its image; the header's ink at the top-left.
    const Colour c = colours[numberInFile - 1];
    ForBothReaders(xps, page, 20, [&](const RenderedPage& rendered) {
      EXPECT_TRUE(testsupport::Near(rendered.At(rendered.width / 2, rendered.height / 2), Rgb(c.r, c.g, c.b), 8));
      EXPECT_FALSE(testsupport::Near(rendered.At(2, 2), Rgb(c.r, c.g, c.b), 8)) << "no header ink";
    });
  }
}

TEST(Conversion, PaperAndPlacement) {
  // name, extra options, image (pixels, dpi), expected page size in 1/96 inch, expected image rectangle in dots
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int pixelWidth, pixelHeight, dpi;
    double pageWidth, pageHeight;
    const char* viewport;
  };
  const Case kCases[] = {
      {"page sized to an A4 scan", {}, 2480, 3508, 300, FromMm(209), FromMm(297), "0,0,4938,6984"},
      {"standard paper 9 is A4", {"-paper", "9"}, 1000, 500, 100, FromMm(210), FromMm(297), "0,0,4960,2480"},
      {"11 x 17 inches", {"-paper", "11x17in"}, 1000, 500, 100, FromInches(11), FromInches(17), "0,0,6600,3300"},
      {"fill the page", {"-paper", "9", "-width", "-1", "-height", "-1"}, 1000, 500, 100, FromMm(210), FromMm(297),
       "0,0,4960,7016"},
      {"fitted image overhangs by the offset", {"-paper", "9", "-xoffset", "100"}, 1000, 500, 100, FromMm(210),
       FromMm(297), "100,0,4960,2480"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    ASSERT_TRUE(WritePng(dir.File("in.png"), c.pixelWidth, c.pixelHeight, {200, 30, 30}, c.dpi));
    std::vector<std::string> args = c.options;
    args.push_back(dir.File("in.png"));
    testsupport::ProcessResult r = RunTessaly(args);
    ASSERT_EQ(r.exitCode, 1) << r.out << r.err;

    const std::string xps = dir.File("in.xps");
    EXPECT_TRUE(testsupport::CheckXps(xps));
    ASSERT_EQ(PageCount(xps), 1);
    PageSize size = PageSizeOf(xps, 1);
    EXPECT_NEAR(size.width, c.pageWidth, 0.2);
    EXPECT_NEAR(size.height, c.pageHeight, 0.2);
    EXPECT_NE(PageMarkup(xps, 1).find(std::string("Viewport=\"") + c.viewport + "\""), std::string::npos)
        << PageMarkup(xps, 1);

    // The drawn rectangle as the readers see it, at 60 dpi (a tenth of the printer's dots), clipped to the page.
    int x, y, w, h;
    ASSERT_EQ(std::sscanf(c.viewport, "%d,%d,%d,%d", &x, &y, &w, &h), 4);
    ForBothReaders(xps, 1, 60, [&](const RenderedPage& rendered) {
      testsupport::PixelRect ink = rendered.BoundsOf(Rgb(200, 30, 30), 12);
      EXPECT_NEAR(ink.left, x / 10.0, 1.5);
      EXPECT_NEAR(ink.top, y / 10.0, 1.5);
      EXPECT_NEAR(ink.right, std::min<double>((x + w) / 10.0, rendered.width), 1.5);
      EXPECT_NEAR(ink.bottom, std::min<double>((y + h) / 10.0, rendered.height), 1.5);
    });
  }
}

}  // namespace
}  // namespace e2e
