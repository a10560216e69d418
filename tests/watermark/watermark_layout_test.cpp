#include "watermark/watermark_layout.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace watermark {
namespace {

struct PointF {
  float x, y;
};

// Where a matrix in GDI+ element order takes a point.
PointF Transform(const Matrix2D& m, PointF p) {
  return {p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy};
}

TEST(WatermarkLayout, Colours) {
  // name: row; color: COLORREF; opacity: percent; alpha and argb: expected.
  struct Case {
    const char* name;
    COLORREF color;
    int32_t opacity;
    BYTE alpha;
    uint32_t argb;
  };
  const Case kCases[] = {
      {"opaque black", 0x000000, 100, 255, 0xFF000000},
      {"half red", 0x0000FF, 50, 127, 0x7FFF0000},
      {"blue at 80", 0xFF0000, 80, 204, 0xCC0000FF},
      {"green at 20", 0x00FF00, 20, 51, 0x3300FF00},
      {"one percent", 0x123456, 1, 2, 0x02563412},
      {"invisible", 0xFFFFFF, 0, 0, 0x00FFFFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AlphaFromOpacity(c.opacity), c.alpha);
    EXPECT_EQ(BlendedArgb(c.color, c.opacity), c.argb);
  }
}

TEST(WatermarkLayout, PageRectangles) {
  // name: row; size and offset: the escapes' answers; dx, dy: the watermark's offsets; want: pageRect;
  // centre: where rotated text is centred; shorter: the fitting limit.
  struct Case {
    const char* name;
    POINT size;
    POINT printingOffset;
    int32_t dx, dy;
    RECT want;
    POINT centre;
    int32_t shorter;
  };
  const Case kCases[] = {
      {"A4 at 600 dpi", {4960, 7016}, {0, 0}, 0, 0, {0, 0, 4960, 7016}, {2480, 3508}, 4960},
      {"offsets move the centre by half", {4960, 7016}, {0, 0}, 100, 100, {100, 100, 4960, 7016}, {2530, 3558}, 4860},
      {"negative offsets", {4960, 7016}, {0, 0}, -100, -50, {-100, -50, 4960, 7016}, {2430, 3483}, 5060},
      {"printing offset shifts the page", {4960, 7016}, {50, 60}, 0, 0, {-50, -60, 4910, 6956}, {2430, 3448}, 4960},
      {"landscape: height is shorter", {7016, 4960}, {0, 0}, 0, 0, {0, 0, 7016, 4960}, {3508, 2480}, 4960},
      {"odd width truncates", {4961, 7017}, {0, 0}, 0, 0, {0, 0, 4961, 7017}, {2480, 3508}, 4961},
      {"centre truncates toward zero", {4960, 7016}, {0, 0}, 4961, 0, {4961, 0, 4960, 7016}, {4961, 3508}, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PageCorners corners = PhysicalPageCorners(c.size, c.printingOffset);
    RECT page{corners.topLeft.x, corners.topLeft.y, corners.bottomRight.x, corners.bottomRight.y};
    RECT got = OffsetPageRect(page, c.dx, c.dy);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
    POINT centre = RectCentre(got);
    EXPECT_EQ(centre.x, c.centre.x);
    EXPECT_EQ(centre.y, c.centre.y);
    EXPECT_EQ(ShorterSide(got), c.shorter);
  }
}

// A fake face whose text is `perCell` times its cell height wide (in hundredths), as a font mapper would
// measure it, with scripted failures.
struct FakeFace {
  std::string name;
  int widthPercent = 0;   // 0: the extent never grows
  bool creatable = true;
};

TEST(WatermarkLayout, FitCellHeight) {
  // name: row; faces: what each face measures; start: the asked face; limit: the shorter page side;
  // want: fitted height; wantFace: the face left in the working font; maxTrials: an upper bound on trials.
  struct Case {
    const char* name;
    std::vector<FakeFace> faces;
    const char* start;
    int32_t limit;
    int32_t want;
    const char* wantFace;
  };
  const Case kCases[] = {
      // "CONFIDENTIAL" is about 7 cells wide: 4960 / 7 = 708.6, so 700 is the last narrower height.
      {"fits just under the limit", {{"Arial", 700}}, "Arial", 4960, 700, "Arial"},
      {"exact limit stops at the height before", {{"Arial", 100}}, "Arial", 500, 490, "Arial"},
      {"first height already too wide", {{"Arial", 100}}, "Arial", 5, 0, "Arial"},
      {"empty page rectangle", {{"Arial", 100}}, "Arial", 0, 0, "Arial"},
      {"uncreatable face falls back", {{"Nope", 100, false}, {"Times New Roman", 50}}, "Nope", 500, 990,
       "Times New Roman"},
      {"face that does not grow falls back", {{"Flat", 0}, {"Times New Roman", 50}}, "Flat", 500, 990,
       "Times New Roman"},
      {"fallback face case-insensitive", {{"times new roman", 0}}, "times new roman", 100, 800, "times new roman"},
      {"nothing creatable stops at once", {{"Nope", 100, false}, {"Times New Roman", 100, false}}, "Nope", 500, 0,
       "Times New Roman"},
      {"text that never grows stops at the bound", {{"Times New Roman", 0}}, "Times New Roman", 4960, 39680,
       "Times New Roman"},
      {"narrow text reaches the bound", {{"Arial", 10}}, "Arial", 4960, 39680, "Arial"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char face[32];
    std::strcpy(face, c.start);
    int trials = 0;
    MeasureAtHeight measure = [&](int32_t height, const char* faceName) -> std::optional<SIZE> {
      ++trials;
      for (const FakeFace& f : c.faces) {
        if (f.name != faceName) continue;
        if (!f.creatable) return std::nullopt;
        // A face that never grows keeps one extent whatever the height.
        if (f.widthPercent == 0) return SIZE{40, 12};
        return SIZE{static_cast<LONG>(static_cast<int64_t>(height) * f.widthPercent / 100), height};
      }
      return std::nullopt;
    };
    EXPECT_EQ(FitCellHeight(c.limit, face, measure), c.want);
    EXPECT_STREQ(face, c.wantFace);
    EXPECT_LE(trials, FitHeightBound(c.limit) / kFitHeightStep + 2);
  }
}

TEST(WatermarkLayout, PointsToLogicalHeight) {
  struct Case {
    const char* name;
    int32_t points;
    int32_t dpi;
    LONG want;
  };
  const Case kCases[] = {
      {"12 points at 600 dpi", 12, 600, -100},
      {"200 points at 600 dpi", 200, 600, -1667},
      {"200 points at 300 dpi", 200, 300, -833},
      {"rounds half away from zero", 3, 12, -1},
      {"negative points", -12, 600, 100},
      {"zero", 0, 600, 0},
      {"a height beyond the int range is 1, as -MulDiv gives", 2000000000, 600, 1},
      {"the same below it", -2000000000, 600, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PointsToLogicalHeight(c.points, c.dpi), c.want);
  }
}

TEST(WatermarkLayout, RotatedTextBoxTurnsAboutItsCentre) {
  // name: row; angle; box size; centre; then where the box's corners land.
  struct Case {
    const char* name;
    int32_t angle;
    float w, h;
    POINT centre;
    PointF topLeft, bottomLeft;
  };
  const float r = std::sqrt(2.0f) / 2;
  const Case kCases[] = {
      {"unrotated", 0, 400, 100, {2480, 3508}, {2280, 3458}, {2280, 3558}},
      {"quarter turn reads bottom to top", 90, 400, 100, {1000, 1000}, {950, 1200}, {1050, 1200}},
      // At 45 degrees the baseline rises to the right: the top-left corner is left of and below the centre.
      {"45 degrees", 45, 200, 0, {0, 0}, {-100 * r, 100 * r}, {-100 * r, 100 * r}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Matrix2D m = RotatedTextMatrix(c.angle, c.w, c.h, c.centre);
    PointF centre = Transform(m, {c.w / 2, c.h / 2});
    EXPECT_NEAR(centre.x, c.centre.x, 0.01);
    EXPECT_NEAR(centre.y, c.centre.y, 0.01);
    PointF topLeft = Transform(m, {0, 0});
    EXPECT_NEAR(topLeft.x, c.topLeft.x, 0.01);
    EXPECT_NEAR(topLeft.y, c.topLeft.y, 0.01);
    PointF bottomLeft = Transform(m, {0, c.h});
    EXPECT_NEAR(bottomLeft.x, c.bottomLeft.x, 0.01);
    EXPECT_NEAR(bottomLeft.y, c.bottomLeft.y, 0.01);
  }
}

TEST(WatermarkLayout, ImageRectangleAndAngle) {
  // name: row; offsets and size; want: the destination and its centre. How the drawing turns the image about
  // that centre is checked on the drawn image (tests/watermark/draw_watermark_test.cpp).
  struct Case {
    const char* name;
    int32_t x, y, w, h;
    ImagePlacement want;
  };
  const Case kCases[] = {
      {"in its rectangle", 100, 200, 400, 300, {100, 200, 400, 300, 300, 350}},
      {"at the origin", 0, 0, 100, 50, {0, 0, 100, 50, 50, 25}},
      {"zero size", 10, 20, 0, 0, {10, 20, 0, 0, 10, 20}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImagePlacement p = PlaceImageWatermark(c.x, c.y, c.w, c.h);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.centreX, c.want.centreX);
    EXPECT_EQ(p.centreY, c.want.centreY);
  }
  EXPECT_EQ(ImageAngle(-1), 0) << "not given turns by 0, not by -1 degree";
  EXPECT_EQ(ImageAngle(90), 90);
}

}  // namespace
}  // namespace watermark
