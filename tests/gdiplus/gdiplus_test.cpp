/*
 * Exercises the GDI+ layer. Matrix composition order is checked by mapping points, and status
 * codes by feeding bad arguments. String layout is checked in font units against Times New Roman
 * metrics, with a check that re-laying out a string in its own measured bounds changes nothing.
 * DrawString and DrawImageRectRect are traced onto a capture page, where the recorded runs, paths
 * and images show the world transform plus the page's printable offset. The GdiplusTest fixture
 * starts GDI+ before each test and shuts it down after; the plain TESTs run without startup.
 */
#include "winapi/gdiplus/gdiplus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fonts/font_match.h"
#include "options/utf8.h"
#include "tests/gdi/text_fixtures.h"
#include "tests/support/print_capture.h"
#include "tests/support/temp_dir.h"
#include "winapi/gdiplus/string_layout.h"

namespace {

using testsupport::CapturePage;
using texttest::MakeFont;

class GdiplusTest : public ::testing::Test {
protected:
  // Each test gets its own startup, and the token it returns is what TearDown hands to shutdown.
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(token_); }
  ULONG_PTR token_ = 0;
};

struct Point {
  double x, y;
};

// Applies the six elements in GDI+ order (m11, m12, m21, m22, dx, dy) to a row vector: x' = x*m11
// + y*m21 + dx, y' = x*m12 + y*m22 + dy.
Point Map(GpMatrix* m, Point p) {
  REAL e[6];
  GdipGetMatrixElements(m, e);
  return {p.x * e[0] + p.y * e[2] + e[4], p.x * e[1] + p.y * e[3] + e[5]};
}

TEST_F(GdiplusTest, MatricesComposeAsGdiplusDoes) {
  // name, operations (t: translate 10,20; r: rotate 90; s: scale 2,3) with their order, a point and where it goes
  struct Case {
    const char* name;
    const char* ops;
    GpMatrixOrder order;
    Point in, out;
  };
  // With y pointing down, rotate 90 maps (x, y) to (-y, x). Traces: "tr" prepended rotates first,
  // so (1, 0) → (0, 1) → (10, 21). Appended, it translates first, so (1, 0) → (11, 20) → (-20,
  // 11). "ts" prepended scales first, so (1, 1) → (2, 3) → (12, 23).
  const Case kCases[] = {
      {"translate", "t", MatrixOrderPrepend, {1, 1}, {11, 21}},
      {"rotate 90 turns clockwise on the page", "r", MatrixOrderPrepend, {1, 0}, {0, 1}},
      {"prepend: the last operation acts first", "tr", MatrixOrderPrepend, {1, 0}, {10, 21}},
      {"append: the last operation acts last", "tr", MatrixOrderAppend, {1, 0}, {-20, 11}},
      {"scale then translate, prepended", "ts", MatrixOrderPrepend, {1, 1}, {12, 23}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GpMatrix* m = nullptr;
    ASSERT_EQ(GdipCreateMatrix(&m), Ok);
    for (const char* op = c.ops; *op; ++op) {
      GpStatus status = Ok;
      if (*op == 't') status = GdipTranslateMatrix(m, 10, 20, c.order);
      if (*op == 'r') status = GdipRotateMatrix(m, 90, c.order);
      if (*op == 's') status = GdipScaleMatrix(m, 2, 3, c.order);
      EXPECT_EQ(status, Ok);
    }
    const Point p = Map(m, c.in);
    EXPECT_NEAR(p.x, c.out.x, 1e-4);
    EXPECT_NEAR(p.y, c.out.y, 1e-4);
    GdipDeleteMatrix(m);
  }
}

TEST_F(GdiplusTest, RotationAboutACentreKeepsTheCentre) {
  // translate(c), rotate, translate(-c), all prepended: the image watermark's turn about its rectangle's centre
  GpMatrix* m = nullptr;
  ASSERT_EQ(GdipCreateMatrix(&m), Ok);
  // Prepending makes the last call act first: (310, 200) moves to (10, 0), turns to (0, 10), then
  // moves back to (300, 210).
  GdipTranslateMatrix(m, 300, 200, MatrixOrderPrepend);
  GdipRotateMatrix(m, 90, MatrixOrderPrepend);
  GdipTranslateMatrix(m, -300, -200, MatrixOrderPrepend);
  const Point centre = Map(m, {300, 200});
  EXPECT_NEAR(centre.x, 300, 1e-3);
  EXPECT_NEAR(centre.y, 200, 1e-3);
  const Point right = Map(m, {310, 200});  // a point right of the centre goes below it: clockwise
  EXPECT_NEAR(right.x, 300, 1e-3);
  EXPECT_NEAR(right.y, 210, 1e-3);
  GdipDeleteMatrix(m);
  // The text watermark's matrix: (cos, -sin, sin, cos) turns counter-clockwise.
  const double t = 45 * 0.017453292519444445;
  ASSERT_EQ(GdipCreateMatrix2(static_cast<REAL>(std::cos(t)), static_cast<REAL>(-std::sin(t)),
                              static_cast<REAL>(std::sin(t)), static_cast<REAL>(std::cos(t)), 0, 0, &m),
            Ok);
  const Point along = Map(m, {1, 0});
  EXPECT_GT(along.x, 0);
  EXPECT_LT(along.y, 0);  // up the page
  GdipDeleteMatrix(m);
}

TEST_F(GdiplusTest, StatusCodes) {
  GpMatrix* m = nullptr;
  EXPECT_EQ(GdipCreateMatrix(nullptr), InvalidParameter);
  // A NaN element is refused. An all-zero matrix is accepted when created but refused below as a
  // world transform, because it cannot be inverted.
  EXPECT_EQ(GdipCreateMatrix2(NAN, 0, 0, 1, 0, 0, &m), InvalidParameter);
  ASSERT_EQ(GdipCreateMatrix2(0, 0, 0, 0, 0, 0, &m), Ok);
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(nullptr, &g), InvalidParameter);
  CapturePage page;
  ASSERT_EQ(GdipCreateFromHDC(page.hdc(), &g), Ok);
  EXPECT_EQ(GdipSetWorldTransform(g, m), InvalidParameter);  // singular
  EXPECT_EQ(GdipSetPageUnit(g, UnitWorld), InvalidParameter);
  EXPECT_EQ(GdipSetPageUnit(g, UnitPixel), Ok);
  EXPECT_EQ(GdipRotateMatrix(m, 10, static_cast<GpMatrixOrder>(7)), InvalidParameter);
  GpImage* image = nullptr;
  EXPECT_EQ(GdipLoadImageFromFile(u"/nonexistent/picture.png", &image), FileNotFound);
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("text.png"), "not an image"));
  const std::string notImage = dir.File("text.png");
  // The file exists but is not an image, which gives UnknownImageFormat rather than FileNotFound
  // and leaves image null. The path is widened one byte per UTF-16 unit.
  EXPECT_EQ(GdipLoadImageFromFile(std::u16string(notImage.begin(), notImage.end()).c_str(), &image), UnknownImageFormat);
  EXPECT_EQ(image, nullptr);
  GdiplusStartupInput wrongVersion;
  wrongVersion.GdiplusVersion = 2;
  ULONG_PTR token = 0;
  // The token from this refused call is never used.
  EXPECT_EQ(GdiplusStartup(&token, &wrongVersion, nullptr), UnsupportedGdiplusVersion);
  GdipDeleteMatrix(m);
  GdipDeleteGraphics(g);
}

TEST(GdiplusStartup, CallsBeforeStartupAreRefused) {
  GpMatrix* m = nullptr;
  // No fixture here, so GDI+ has not been started and creation calls are refused.
  EXPECT_EQ(GdipCreateMatrix(&m), GdiplusNotInitialized);
  GpSolidFill* brush = nullptr;
  EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &brush), GdiplusNotInitialized);
}

TEST(StringLayout, FollowsGdiplusLayout) {
  std::string error;
  auto face = fonts::MatchFont({"Times New Roman", 400, false}, error).face;
  ASSERT_TRUE(face);
  // At an em of 2048 world units one font unit is one world unit: padding 2048/6 each side, line spacing
  // 2355, first baseline at the cell ascent 1825. "Hello" is 4550 wide, "He" 2388.
  constexpr double kPad = 2048.0 / 6.0;
  // name, text, layout rectangle, wrap, bounds width, bounds height, lines, first line's width
  struct Case {
    const char* name;
    std::u32string text;
    RectF layout;
    bool wrap;
    double width, height;
    size_t lines;
    double firstWidth;
  };
  // Without wrapping, "He Hello" is 2388 + 512 + 4550 wide plus padding, about 8133, which is
  // wider than the 5000 rectangle. With wrapping, the whole string overflows 5000, so it breaks at
  // the space and the bounds take the widest line, "Hello". Empty text gives zero bounds at the
  // rectangle's origin and no lines.
  const Case kCases[] = {
      {"one line in a zero rectangle", U"Hello", {0, 0, 0, 0}, true, 4550 + 2 * kPad, 2355, 1, 4550},
      {"trailing spaces do not count", U"Hello  ", {0, 0, 0, 0}, true, 4550 + 2 * kPad, 2355, 1, 4550},
      {"line feed starts a line", U"He\nHello", {0, 0, 0, 0}, true, 4550 + 2 * kPad, 2 * 2355, 2, 2388},
      {"CR LF is one break", U"He\r\nHe", {0, 0, 0, 0}, true, 2388 + 2 * kPad, 2 * 2355, 2, 2388},
      {"wraps at a space in a narrow rectangle", U"He Hello", {0, 0, 5000, 0}, true, 4550 + 2 * kPad, 2 * 2355,
       2, 2388},
      {"no wrap when asked", U"He Hello", {0, 0, 5000, 0}, false, 2388 + 512 + 4550 + 2 * kPad, 2355, 1,
       2388 + 512 + 4550},
      {"a word wider than the rectangle stays whole", U"Hello", {0, 0, 100, 0}, true, 4550 + 2 * kPad, 2355, 1,
       4550},
      {"empty text", U"", {5, 6, 0, 0}, true, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const gdiplus::StringLayout layout = gdiplus::LayOutString(*face, 2048, c.text, c.layout, c.wrap);
    EXPECT_NEAR(layout.bounds.Width, c.width, 0.01);
    EXPECT_NEAR(layout.bounds.Height, c.height, 0.01);
    EXPECT_EQ(layout.bounds.X, c.layout.X);
    EXPECT_EQ(layout.bounds.Y, c.layout.Y);
    ASSERT_EQ(layout.lines.size(), c.lines);
    if (c.lines > 0) {
      EXPECT_NEAR(layout.lines[0].width, c.firstWidth, 0.01);
      // Every non-empty case starts its first line one padding in from the rectangle's left edge,
      // with the baseline at the cell ascent below its top.
      EXPECT_NEAR(layout.lines[0].originX, c.layout.X + kPad, 0.01);
      EXPECT_NEAR(layout.lines[0].baselineY, c.layout.Y + 1825, 0.01);
    }
  }
}

TEST(StringLayout, LaidOutAgainInItsMeasuredBoundsAStringKeepsItsLines) {
  std::string error;
  auto face = fonts::MatchFont({"Times New Roman", 400, false}, error).face;
  ASSERT_TRUE(face);
  // Texts measured in a rectangle `room` times as wide as their unwrapped box (2: one line with room to
  // spare; 0.6: wrapped), then laid out in the bounds that measuring gave, at em sizes spread over four
  // decades so that the measured width rounds both up and down when it becomes a REAL.
  const std::u32string kTexts[] = {U"Confidential Draft Copy", U"a b", U"Sample Watermark", U"For Internal Use Only",
                                   U"He Hello\nHello He He"};
  for (const std::u32string& text : kTexts) {
    for (double room : {2.0, 0.6}) {
      // Em sizes step by 4.3 % from 3.7 until they reach 40000, about 220 sizes for each text and
      // room.
      for (double em = 3.7; em < 40000; em *= 1.043) {
        const double unwrapped = gdiplus::LayOutString(*face, em, text, {0, 0, 0, 0}, true).bounds.Width;
        // The width goes through REAL (float) here, which is where the measured width can round up
        // or down; a height of 0 leaves the height open.
        const RectF box{0, 0, static_cast<REAL>(room * unwrapped), 0};
        const gdiplus::StringLayout measured = gdiplus::LayOutString(*face, em, text, box, true);
        const gdiplus::StringLayout again = gdiplus::LayOutString(*face, em, text, measured.bounds, true);
        std::vector<std::u32string> measuredLines, againLines;
        for (const gdiplus::LaidOutLine& line : measured.lines) measuredLines.push_back(line.chars);
        for (const gdiplus::LaidOutLine& line : again.lines) againLines.push_back(line.chars);
        // ADD_FAILURE records the failure and carries on, so one run reports every failing text,
        // em size and room.
        if (measuredLines != againLines || measured.bounds.Width != again.bounds.Width) {
          ADD_FAILURE() << "\"" << options::EncodeUtf8(text) << "\" at em " << em << ", room " << room << ": "
                        << measured.lines.size() << " lines measured, " << again.lines.size() << " laid out again";
        }
      }
    }
  }
}

TEST_F(GdiplusTest, DrawStringResolvesToAGlyphRunInPageDots) {
  // The page's printable area is offset 100 dots across and 50 down; these offsets show up in the
  // device matrices below.
  CapturePage page(testsupport::PageSetupDots(4960, 7016, 100, 50));
  // A negative lfHeight of -2048 gives an em of 2048, as GdipGetFontSize confirms. The underline
  // flag is what produces the single path checked later.
  LOGFONTA lf = MakeFont("Times New Roman", -2048, FW_NORMAL, false, true, false);
  lf.lfEscapement = 450;  // not carried into GDI+
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(page.hdc(), font);
  GpGraphics* g = nullptr;
  GpFont* gpFont = nullptr;
  GpSolidFill* brush = nullptr;
  GpStringFormat* format = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(page.hdc(), &g), Ok);
  ASSERT_EQ(GdipCreateFontFromDC(page.hdc(), &gpFont), Ok);
  // ARGB 0x7F0000FF is blue at alpha 0x7F; both the glyph run and the underline must carry it
  // unchanged.
  ASSERT_EQ(GdipCreateSolidFill(0x7F0000FF, &brush), Ok);
  ASSERT_EQ(GdipCreateStringFormat(0, LANG_NEUTRAL, &format), Ok);
  ASSERT_EQ(GdipSetPageUnit(g, UnitPixel), Ok);
  REAL size = 0;
  GdipGetFontSize(gpFont, &size);
  EXPECT_EQ(size, 2048);

  const RectF zero{1000, 2000, 0, 0};
  RectF box{};
  INT fitted = 0, lines = 0;
  ASSERT_EQ(GdipMeasureString(g, u"Hello", -1, gpFont, &zero, nullptr, &box, &fitted, &lines), Ok);
  // Measuring adds one padding of 2048/6 on each side, 2048/3 in all, to the 4550-unit advance of
  // "Hello".
  EXPECT_NEAR(box.Width, 4550 + 2048.0 / 3, 0.01);
  EXPECT_NEAR(box.Height, 2355, 0.01);
  EXPECT_EQ(fitted, 5);
  EXPECT_EQ(lines, 1);

  GpMatrix* rotation = nullptr;
  GdipCreateMatrix(&rotation);
  // With UnitPixel, world units are dots. The device matrix is this translation plus the printable
  // offset: (500 + 100, 600 + 50) = (600, 650).
  GdipTranslateMatrix(rotation, 500, 600, MatrixOrderPrepend);
  ASSERT_EQ(GdipSetWorldTransform(g, rotation), Ok);
  ASSERT_EQ(GdipDrawString(g, u"Hello", 5, gpFont, &zero, format, brush), Ok);
  ASSERT_EQ(page.capture().glyphs.size(), 1u);
  const gdi::GlyphRun& run = page.capture().glyphs[0];
  EXPECT_EQ(run.argb, 0x7F0000FFu);
  EXPECT_DOUBLE_EQ(run.emSize, 2048);
  // The run's origin stays in layout coordinates, the rectangle's corner plus padding and ascent;
  // the translation is carried only in deviceMatrix.
  EXPECT_NEAR(run.origin.x, 1000 + 2048.0 / 6, 1e-9);
  EXPECT_NEAR(run.origin.y, 2000 + 1825, 1e-9);
  // World translation, then the printable area's offset; no turn from the GDI escapement.
  EXPECT_DOUBLE_EQ(run.deviceMatrix.dx, 600);
  EXPECT_DOUBLE_EQ(run.deviceMatrix.dy, 650);
  EXPECT_DOUBLE_EQ(run.deviceMatrix.m12, 0);
  ASSERT_EQ(page.capture().paths.size(), 1u);  // the underline
  EXPECT_EQ(page.capture().paths[0].argb, 0x7F0000FFu);

  GpMatrix* read = nullptr;
  GdipCreateMatrix(&read);
  GdipGetWorldTransform(g, read);
  // Reading the transform back returns the translation that was set.
  EXPECT_NEAR(Map(read, {0, 0}).x, 500, 1e-6);

  GdipDeleteMatrix(read);
  GdipDeleteMatrix(rotation);
  GdipDeleteStringFormat(format);
  GdipDeleteBrush(brush);
  GdipDeleteFont(gpFont);
  GdipDeleteGraphics(g);
  SelectObject(page.hdc(), old);
  DeleteObject(font);
}

TEST_F(GdiplusTest, ImageDrawsIntoItsRectangleAtTheAlphaScale) {
  testsupport::TempDir dir;
  const std::string path = dir.File("blue.bmp");
  texttest::WriteSolidBmp(path, 20, 10, 0, 0, 255);
  std::u16string wide(path.begin(), path.end());
  CapturePage page(testsupport::PageSetupDots(4960, 7016, 100, 50));
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(page.hdc(), &g), Ok);
  GdipSetPageUnit(g, UnitPixel);
  GpImage* image = nullptr;
  ASSERT_EQ(GdipLoadImageFromFile(wide.c_str(), &image), Ok);
  UINT w = 0, h = 0;
  GdipGetImageWidth(image, &w);
  GdipGetImageHeight(image, &h);
  EXPECT_EQ(w, 20u);
  EXPECT_EQ(h, 10u);
  ColorMatrix cm{};
  // Identity colour matrix except alpha, which is scaled by 0.4; this factor is expected back as
  // the image's opacity.
  for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
  cm.m[3][3] = 0.4f;
  GpImageAttributes* attributes = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&attributes), Ok);
  ASSERT_EQ(GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &cm, nullptr,
                                              ColorMatrixFlagsDefault),
            Ok);
  // The 20 x 10 image is drawn into 400 x 100 at (200, 300). The device matrix maps the image's
  // unit square: m11 = 400, m22 = 100, dx = 200 + 100, dy = 300 + 50.
  ASSERT_EQ(GdipDrawImageRectRect(g, image, 200, 300, 400, 100, 0, 0, 20, 10, UnitPixel, attributes, nullptr,
                                  nullptr),
            Ok);
  // A zero-sized destination draws nothing; a part of the image is not supported.
  EXPECT_EQ(GdipDrawImageRectRect(g, image, 200, 300, 0, 100, 0, 0, 20, 10, UnitPixel, attributes, nullptr, nullptr),
            Ok);
  // A 5 x 5 source region of the 20 x 10 image is refused with NotImplemented.
  EXPECT_EQ(GdipDrawImageRectRect(g, image, 200, 300, 10, 10, 0, 0, 5, 5, UnitPixel, nullptr, nullptr, nullptr),
            NotImplemented);
  ASSERT_EQ(page.capture().images.size(), 1u);
  const testsupport::CaptureDriver::Image& drawn = page.capture().images[0];
  EXPECT_FLOAT_EQ(drawn.opacity, 0.4f);
  EXPECT_DOUBLE_EQ(drawn.deviceMatrix.m11, 400);
  EXPECT_DOUBLE_EQ(drawn.deviceMatrix.m22, 100);
  EXPECT_DOUBLE_EQ(drawn.deviceMatrix.dx, 300);
  EXPECT_DOUBLE_EQ(drawn.deviceMatrix.dy, 350);
  GdipDisposeImageAttributes(attributes);
  GdipDisposeImage(image);
  GdipDeleteGraphics(g);
}

}  // namespace
