/*
 * Checks two page layout rules with table-driven cases, each labelled by SCOPED_TRACE so a failure
 * names its row. EffectiveResolution supplies the resolution that PagePaperSize turns pixel counts
 * into whole millimetres of paper. PlacePageImage turns the left, top, width and height settings
 * into the rectangle drawn on the physical page.
 */
#include "render/page_layout.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(PageLayout, PaperSizedToTheImage) {
  // name, pixels, resolution as the file states it, expected whole millimetres
  struct Case {
    const char* name;
    int32_t pixelWidth, pixelHeight, resolutionX, resolutionY;
    int32_t widthMm, heightMm;
  };
  // Millimetres are truncated, not rounded: 2480 px at 300 dpi is 209.97 mm and expects 209. The
  // 3000 px at 254 dpi row expects 299, although exact arithmetic gives 300. Resolutions of zero
  // or below count as 300, so 600 px at 0 dpi gives 50.8 mm and expects 50.
  const Case kCases[] = {
      {"A4 scan at 300 dpi", 2480, 3508, 300, 300, 209, 297},
      {"screen picture at 96 dpi", 800, 600, 96, 96, 211, 158},
      {"just under a whole millimetre", 3000, 3000, 254, 254, 299, 299},
      {"no resolution on one axis is 300", 600, 600, 0, 150, 50, 101},
      {"negative resolution is 300", 300, 300, -5, -5, 25, 25},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaperMm paper = PagePaperSize(c.pixelWidth, c.pixelHeight, EffectiveResolution(c.resolutionX),
                                  EffectiveResolution(c.resolutionY));
    EXPECT_EQ(paper.width, c.widthMm);
    EXPECT_EQ(paper.height, c.heightMm);
  }
}

TEST(PageLayout, SizeRuleAndFitting) {
  // name, settings (left, top, width, height), pixels, physical page, expected drawn rectangle
  struct Case {
    const char* name;
    int32_t left, top, width, height;
    int32_t pixelWidth, pixelHeight;
    int32_t pageWidth, pageHeight;
    Placement expected;
  };
  // A 0 x 0 size fits the image by aspect ratio at the given offset: 1000 x 500 on a 4960-wide
  // page becomes 4960 x 2480. A -1 x -1 size fills the page, and -2 x -2 draws one unit per pixel.
  // Any other pair, including zero, a lone -1 or a negative width, stands as given.
  const Case kCases[] = {
      {"fit wide image", 0, 0, 0, 0, 1000, 500, 4960, 7016, {0, 0, 4960, 2480}},
      {"fit equal ratios", 0, 0, 0, 0, 2480, 3508, 4960, 7016, {0, 0, 4960, 7016}},
      {"fit tall image one unit short", 0, 0, 0, 0, 3, 7, 4960, 7016, {0, 0, 3006, 7015}},
      {"fit ignores the offset", 100, 50, 0, 0, 1000, 500, 4960, 7016, {100, 50, 4960, 2480}},
      {"fill the page", 0, 0, -1, -1, 1000, 500, 4960, 7016, {0, 0, 4960, 7016}},
      {"one unit per pixel", 10, 20, -2, -2, 1000, 500, 4960, 7016, {10, 20, 1000, 500}},
      {"zero width stands", 0, 0, 0, 500, 1000, 500, 4960, 7016, {0, 0, 0, 500}},
      {"-1 with another partner stands", 0, 0, -1, 800, 1000, 500, 4960, 7016, {0, 0, -1, 800}},
      {"explicit size", 5, 6, 300, 400, 1000, 500, 4960, 7016, {5, 6, 300, 400}},
      {"mirrored size stands", 500, 500, -300, 400, 1000, 500, 4960, 7016, {500, 500, -300, 400}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Placement p = PlacePageImage(c.left, c.top, c.width, c.height, c.pixelWidth, c.pixelHeight, c.pageWidth,
                                 c.pageHeight);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

}  // namespace
}  // namespace render
