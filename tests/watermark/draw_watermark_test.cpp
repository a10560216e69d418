#include "watermark/draw_watermark.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/font_match.h"
#include "fonts/font_size.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/support/print_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "tests/watermark/draw_fixture.h"
#include "watermark/watermark_layout.h"
#include "winapi/gdi/gdi.h"
#include "xps/xps_driver.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteWholeFile;
using testsupport::A4Setup;
using testsupport::CaptureDriver;
using testsupport::CapturePage;
using testsupport::kA4HeightDots;
using testsupport::kA4WidthDots;
using testsupport::PageDC;
using watermarktest::OnPage;
using watermarktest::RunWidth;

// A command-line record as the front end leaves it: zero, with opacity, angle and colour not given.
WatermarkSpec CommandLineSpec(const char* text, int32_t placement) {
  WatermarkSpec spec{};
  std::strcpy(spec.text, text);
  spec.placement = placement;
  spec.opacity = kWatermarkNotGiven;
  spec.angle = kWatermarkNotGiven;
  spec.color = kColorNotGiven;
  return spec;
}

TEST(DrawWatermark, ResultsAndNormalisation) {
  CapturePage page;
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(DrawWatermark(page.hdc(), nullptr), 0);
  WatermarkSpec empty = CommandLineSpec("", WatermarkPlacement::Normal);
  EXPECT_EQ(DrawWatermark(page.hdc(), &empty), 0);
  EXPECT_EQ(empty.opacity, kWatermarkNotGiven) << "an empty record is not normalised";
  WatermarkSpec unknown = CommandLineSpec("Sample", 7);
  EXPECT_EQ(DrawWatermark(page.hdc(), &unknown), 1);
  EXPECT_EQ(page.capture().order, "") << "an unknown placement draws nothing";

  WatermarkSpec spec = CommandLineSpec("Sample", WatermarkPlacement::Normal);
  spec.font.lfWeight = 1;
  spec.font.lfEscapement = 123;
  EXPECT_EQ(DrawWatermark(page.hdc(), &spec), 1);
  EXPECT_EQ(spec.autoFit, 1);
  EXPECT_EQ(spec.font.lfWeight, FW_BOLD);
  EXPECT_EQ(spec.color, 0u);
  EXPECT_EQ(spec.opacity, 50);
  EXPECT_EQ(spec.angle, 45);
  EXPECT_EQ(spec.font.lfEscapement, 0);
  EXPECT_STREQ(spec.font.lfFaceName, "Times New Roman");
  EXPECT_EQ(spec.font.lfHeight, 0) << "the fitted height goes into a working copy";
  WatermarkSpec again = spec;
  EXPECT_EQ(DrawWatermark(page.hdc(), &again), 1);
  EXPECT_EQ(std::memcmp(&again, &spec, sizeof spec), 0) << "normalising again changes nothing";
  ASSERT_EQ(page.capture().glyphs.size(), 2u);
  EXPECT_NE(page.capture().glyphs[0].fontPath.find("Bold"), std::string::npos) << "weight 1 draws bold";
}

TEST(DrawWatermark, NormalIsFittedToThePageAndTurned45Degrees) {
  CapturePage page;
  ASSERT_TRUE(page.ok());
  WatermarkSpec spec = CommandLineSpec("CONFIDENTIAL", WatermarkPlacement::Normal);
  ASSERT_EQ(DrawWatermark(page.hdc(), &spec), 1);
  ASSERT_EQ(page.capture().glyphs.size(), 1u);
  const gdi::GlyphRun& run = page.capture().glyphs[0];
  EXPECT_EQ(run.text, "CONFIDENTIAL");
  EXPECT_EQ(run.argb, 0x7F000000u);
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(run.deviceMatrix.m11, r, 1e-3);
  EXPECT_NEAR(run.deviceMatrix.m12, -r, 1e-3) << "the baseline rises to the right";
  EXPECT_NEAR(run.deviceMatrix.m21, r, 1e-3);
  EXPECT_NEAR(run.deviceMatrix.m22, r, 1e-3);
  // Unrotated, the text is just under the page's width: the next height step (about 1.5 %) would reach it.
  double width = RunWidth(run);
  EXPECT_LT(width, kA4WidthDots);
  EXPECT_GT(width, kA4WidthDots * 0.97);
  // The middle of the baseline sits below the page centre along the text's own "down" direction, by less
  // than an em: the text box turns about its centre, which is the page's centre.
  gdi::PointD middle = OnPage(run, run.origin.x + width / 2, run.origin.y);
  double towardsCentreX = kA4WidthDots / 2.0 - middle.x;
  double towardsCentreY = kA4HeightDots / 2.0 - middle.y;
  EXPECT_NEAR(towardsCentreX, towardsCentreY, 2.0);
  EXPECT_LT(towardsCentreX, 0);
  EXPECT_GT(towardsCentreX, -run.emSize);
}

// Normal texts of several words, each at its fitted size (height 0) and at explicit heights in points, at
// the default angle of 45 degrees unless a row says otherwise. Drawn into the box it was measured in, every
// one must stay a single line; rounding the measured width had broken 30 of these rows. The rows marked
// `render` (all of them fit on the page) are also printed and rendered by both readers.
struct PhraseCase {
  std::string text;
  LONG height;  // 0: fitted to the page
  int32_t angle;
  bool render;
};

std::vector<PhraseCase> PhraseCases() {
  struct Phrase {
    const char* text;
    std::vector<LONG> heights;
    std::vector<LONG> rendered;  // heights also rendered; 0 is the fitted size
  };
  std::vector<LONG> every6;
  for (LONG height = 6; height <= 126; height += 6) every6.push_back(height);
  const std::vector<LONG> spread = {10, 17, 23, 31, 44, 58, 71};
  const Phrase kPhrases[] = {
      {"Confidential Draft Copy", every6, {0, 24, 48}},
      {"a b", every6, {0, 12, 66}},
      {"Sample Watermark", spread, {0, 44}},
      {"Company Confidential", spread, {0}},
      {"For Internal Use Only", spread, {0}},
      {"Not For Distribution", spread, {0}},
  };
  std::vector<PhraseCase> cases;
  for (const Phrase& phrase : kPhrases) {
    auto rendered = [&phrase](LONG height) {
      return std::find(phrase.rendered.begin(), phrase.rendered.end(), height) != phrase.rendered.end();
    };
    cases.push_back({phrase.text, 0, kWatermarkNotGiven, rendered(0)});
    for (LONG height : phrase.heights) cases.push_back({phrase.text, height, kWatermarkNotGiven, rendered(height)});
  }
  for (int32_t angle : {0, -30, 90}) cases.push_back({"Confidential Draft Copy", 0, angle, angle != -30});
  return cases;
}

std::string Describe(const PhraseCase& c) {
  const std::string size = c.height == 0 ? "the fitted size" : std::to_string(c.height) + " points";
  const std::string angle = c.angle == kWatermarkNotGiven ? "" : ", angle " + std::to_string(c.angle);
  return "\"" + c.text + "\" at " + size + angle;
}

WatermarkSpec PhraseSpec(const PhraseCase& c) {
  WatermarkSpec spec = CommandLineSpec(c.text.c_str(), WatermarkPlacement::Normal);
  spec.font.lfHeight = c.height;
  spec.angle = c.angle;
  return spec;
}

// A single-line run's text box on the page, in dots: from a sixth of an em before the first glyph to a sixth
// of an em after the last, from the cell's top to one line spacing below it.
struct TextBox {
  gdi::PointD centre;
  double width = 0, height = 0, em = 0;
  gdi::PointD along;  // unit vector of the baseline's direction
};

TextBox BoxOf(const gdi::GlyphRun& run) {
  std::string error;
  std::shared_ptr<const fonts::FontFace> face = fonts::OpenCachedFace(run.fontPath, run.faceIndex, error);
  EXPECT_TRUE(face) << error;
  if (!face) return {};
  const fonts::FontMetrics& m = face->metrics();
  const double ascent = fonts::Scale(m.winAscent, m, run.emSize);
  const double lineSpacing = fonts::Scale(m.LineSpacing(), m, run.emSize);
  const double width = RunWidth(run);
  const double scale = std::hypot(run.deviceMatrix.m11, run.deviceMatrix.m12);
  TextBox box;
  box.centre = OnPage(run, run.origin.x + width / 2, run.origin.y - ascent + lineSpacing / 2);
  box.width = (width + run.emSize / 3) * scale;
  box.height = lineSpacing * scale;
  box.em = run.emSize * scale;
  box.along = {run.deviceMatrix.m11 / scale, run.deviceMatrix.m12 / scale};
  return box;
}

TEST(DrawWatermark, NormalTextOfSeveralWordsIsOneLineCentredOnThePage) {
  for (const PhraseCase& c : PhraseCases()) {
    SCOPED_TRACE(Describe(c));
    CapturePage page;
    ASSERT_TRUE(page.ok());
    WatermarkSpec spec = PhraseSpec(c);
    ASSERT_EQ(DrawWatermark(page.hdc(), &spec), 1);
    EXPECT_EQ(page.capture().glyphs.size(), 1u) << "one line";
    if (page.capture().glyphs.size() != 1) continue;
    const gdi::GlyphRun& run = page.capture().glyphs[0];
    EXPECT_EQ(run.text, c.text);
    TextBox box = BoxOf(run);
    EXPECT_NEAR(box.centre.x, kA4WidthDots / 2.0, 1.0);
    EXPECT_NEAR(box.centre.y, kA4HeightDots / 2.0, 1.0);
    if (c.height == 0 && c.angle == kWatermarkNotGiven) {
      // Fitted, the line is about as wide as the page: the text just under it, the padding beyond.
      EXPECT_LT(RunWidth(run), kA4WidthDots);
      EXPECT_GT(box.width, kA4WidthDots * 0.97);
    }
  }
}

TEST(DrawWatermark, BlendedHeaderAndFooterOfSeveralWordsAreOneLine) {
  // Their text is measured and drawn in a box of no size, which never wraps.
  for (int32_t placement : {WatermarkPlacement::Header, WatermarkPlacement::Footer}) {
    for (LONG height : {0, 7, 12, 31, 72}) {
      SCOPED_TRACE(::testing::Message() << "placement " << placement << ", height " << height);
      CapturePage page;
      ASSERT_TRUE(page.ok());
      WatermarkSpec spec = CommandLineSpec("Confidential Draft Copy", placement);
      spec.font.lfHeight = height;
      ASSERT_EQ(DrawWatermark(page.hdc(), &spec), 1);
      ASSERT_EQ(page.capture().glyphs.size(), 1u);
      EXPECT_EQ(page.capture().glyphs[0].text, "Confidential Draft Copy");
    }
  }
}

TEST(DrawWatermark, FitFontHeightStopsJustBelowTheLimit) {
  CapturePage page;
  ASSERT_TRUE(page.ok());
  // name: row; text; face; rect: the page rectangle; want: the face left in the working font.
  struct Case {
    const char* name;
    const char* text;
    const char* face;
    RECT rect;
    const char* wantFace;
  };
  const Case kCases[] = {
      {"A4 portrait", "CONFIDENTIAL", "Times New Roman", {0, 0, 4960, 7016}, "Times New Roman"},
      {"landscape limits by height", "DRAFT", "Arial", {0, 0, 7016, 2000}, "Arial"},
      {"single narrow character", ".", "Times New Roman", {0, 0, 600, 800}, "Times New Roman"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LOGFONTA font{};
    std::strcpy(font.lfFaceName, c.face);
    LONG height = FitFontHeight(page.hdc(), c.text, font, c.rect);
    EXPECT_EQ(font.lfHeight, height);
    EXPECT_STREQ(font.lfFaceName, c.wantFace);
    int32_t limit = watermark::ShorterSide(c.rect);
    auto widthAt = [&](LONG cellHeight) {
      LOGFONTA trial = font;
      trial.lfHeight = cellHeight;
      HFONT f = CreateFontIndirectA(&trial);
      HGDIOBJ old = SelectObject(page.hdc(), f);
      SIZE extent{};
      GetTextExtentPoint32A(page.hdc(), c.text, static_cast<int>(std::strlen(c.text)), &extent);
      SelectObject(page.hdc(), old);
      DeleteObject(f);
      return extent.cx;
    };
    ASSERT_GT(height, 0);
    EXPECT_EQ(height % 10, 0);
    EXPECT_LT(widthAt(height), limit);
    EXPECT_GE(widthAt(height + 10), limit);
  }
}

TEST(DrawWatermark, ColoursAndOpacity) {
  // name: row; placement; opacity and colour as given; argb: the drawn colour; turned: whether the run is
  // rotated.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    COLORREF color;
    uint32_t argb;
  };
  const Case kCases[] = {
      {"blue Normal at 80", WatermarkPlacement::Normal, 80, 0x00FF0000, 0xCC0000FF},
      {"Normal at 0 is invisible", WatermarkPlacement::Normal, 0, 0x000000FF, 0x00FF0000},
      {"Normal not given: half black", WatermarkPlacement::Normal, kWatermarkNotGiven, kColorNotGiven, 0x7F000000},
      {"Normal above 100 draws 50", WatermarkPlacement::Normal, 150, 0x0000FF00, 0x7F00FF00},
      {"Header at 0 is opaque", WatermarkPlacement::Header, 0, 0x000000FF, 0xFFFF0000},
      {"Header at 100 is opaque", WatermarkPlacement::Header, 100, 0x00FF0000, 0xFF0000FF},
      {"Header at 50 is blended", WatermarkPlacement::Header, 50, 0x0000FF00, 0x7F00FF00},
      {"Footer at 0 is opaque", WatermarkPlacement::Footer, 0, kColorNotGiven, 0xFF000000},
      {"Footer not given is blended", WatermarkPlacement::Footer, kWatermarkNotGiven, kColorNotGiven, 0x7F000000},
      {"Footer at 1", WatermarkPlacement::Footer, 1, 0x00000000, 0x02000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    ASSERT_TRUE(page.ok());
    WatermarkSpec spec = CommandLineSpec("Sample", c.placement);
    spec.opacity = c.opacity;
    spec.color = c.color;
    ASSERT_EQ(DrawWatermark(page.hdc(), &spec), 1);
    ASSERT_EQ(page.capture().glyphs.size(), 1u);
    EXPECT_EQ(page.capture().glyphs[0].argb, c.argb);
  }
}

// Where a watermark's text lands: the first glyph's origin on the page, and the run.
struct Landing {
  gdi::PointD origin;
  gdi::PointD middle;  // the middle of the baseline
  gdi::GlyphRun run;
};

Landing Land(WatermarkSpec spec, int marginX = 0, int marginY = 0) {
  CapturePage page(A4Setup(marginX, marginY));
  EXPECT_TRUE(page.ok());
  EXPECT_EQ(DrawWatermark(page.hdc(), &spec), 1);
  EXPECT_EQ(page.capture().glyphs.size(), 1u);
  if (page.capture().glyphs.empty()) return {};
  const gdi::GlyphRun& run = page.capture().glyphs[0];
  return {OnPage(run, run.origin.x, run.origin.y), OnPage(run, run.origin.x + RunWidth(run) / 2, run.origin.y), run};
}

TEST(DrawWatermark, OffsetsMoveTheText) {
  // name: row; placement and opacity of both records; the offsets of the second; want: how far the middle of
  // its baseline moves against the first's, in dots.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    int32_t offsetX, offsetY;
    double wantDx, wantDy;
  };
  const Case kCases[] = {
      {"Normal moves its centre by half", WatermarkPlacement::Normal, 50, 100, 100, 50, 50},
      {"Normal with negative offsets", WatermarkPlacement::Normal, 50, -100, -40, -50, -20},
      {"Header moves by the offsets", WatermarkPlacement::Header, 100, 100, 100, 100, 100},
      {"blended Header moves by the offsets", WatermarkPlacement::Header, 50, 100, 100, 100, 100},
      {"Footer ignores offsetY", WatermarkPlacement::Footer, 100, 0, 100, 0, 0},
      {"Footer moves right by offsetX", WatermarkPlacement::Footer, 100, 100, 100, 100, 0},
      {"blended Footer ignores offsetY", WatermarkPlacement::Footer, 50, 100, -300, 100, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatermarkSpec spec = CommandLineSpec("Sample", c.placement);
    spec.font.lfHeight = 24;  // a fixed size, so a smaller page rectangle does not refit it
    spec.angle = 0;
    spec.opacity = c.opacity;
    Landing base = Land(spec);
    spec.offsetX = c.offsetX;
    spec.offsetY = c.offsetY;
    Landing moved = Land(spec);
    EXPECT_NEAR(moved.middle.x - base.middle.x, c.wantDx, 0.01);
    EXPECT_NEAR(moved.middle.y - base.middle.y, c.wantDy, 0.01);
  }
}

TEST(DrawWatermark, EdgesOfThePhysicalPage) {
  // name: row; placement; opacity; printer margins; then where the text's pen starts (x) and its baseline (y)
  // must lie, in page dots.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    int margin;
    double xMin, xMax, baselineMin, baselineMax;
  };
  // 12 points at 600 dpi: a 100-dot em; the baseline lies about 0.9 em below the top, 0.2 em above the bottom.
  const Case kCases[] = {
      {"Header at the top-left corner", WatermarkPlacement::Header, 100, 0, 0, 0, 80, 100},
      {"Header on a printer with margins", WatermarkPlacement::Header, 100, 120, 0, 0, 80, 100},
      {"blended Header starts a sixth of an em in", WatermarkPlacement::Header, 50, 0, 16, 17, 80, 100},
      {"Footer on the bottom edge", WatermarkPlacement::Footer, 100, 0, 0, 0, kA4HeightDots - 30, kA4HeightDots - 15},
      {"Footer on a printer with margins", WatermarkPlacement::Footer, 100, 120, 0, 0, kA4HeightDots - 30,
       kA4HeightDots - 15},
      {"blended Footer stands on the bottom edge too", WatermarkPlacement::Footer, 50, 0, 16, 17, kA4HeightDots - 30,
       kA4HeightDots - 15},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatermarkSpec spec = CommandLineSpec("Sample", c.placement);
    spec.opacity = c.opacity;
    Landing at = Land(spec, c.margin, c.margin);
    EXPECT_NEAR(at.run.emSize, 100, 1);
    EXPECT_GE(at.origin.x, c.xMin);
    EXPECT_LE(at.origin.x, c.xMax);
    EXPECT_GE(at.origin.y, c.baselineMin);
    EXPECT_LE(at.origin.y, c.baselineMax);
  }
}

TEST(DrawWatermark, RotationAndSize) {
  // name: row; placement; opacity; angle and height as given; want: the run's baseline direction on the
  // page (cos, -sin for a counter-clockwise turn) and em size in dots.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    int32_t angle;
    LONG height;
    double dirX, dirY;
    double em;
  };
  const double c30 = std::cos(30 * watermark::kRadiansPerDegree);
  const Case kCases[] = {
      {"Normal at 90 reads bottom to top", WatermarkPlacement::Normal, 50, 90, 200, 0, -1, 1667},
      {"Normal at -30 descends", WatermarkPlacement::Normal, 50, -30, 20, c30, 0.5, 167},
      {"Header at 30 turns counter-clockwise", WatermarkPlacement::Header, 100, 30, 0, c30, -0.5, 100},
      {"Header at 30 and opacity 50 is unrotated", WatermarkPlacement::Header, 50, 30, 0, 1, 0, 100},
      {"Footer at 90 opaque turns", WatermarkPlacement::Footer, 0, 90, 36, 0, -1, 300},
      {"Header not given is unrotated", WatermarkPlacement::Header, 100, kWatermarkNotGiven, 0, 1, 0, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WatermarkSpec spec = CommandLineSpec("Sample", c.placement);
    spec.opacity = c.opacity;
    spec.angle = c.angle;
    spec.font.lfHeight = c.height;
    Landing at = Land(spec);
    const gdi::Matrix& m = at.run.deviceMatrix;
    double scale = std::hypot(m.m11, m.m12);
    EXPECT_NEAR(m.m11 / scale, c.dirX, 1e-3);
    EXPECT_NEAR(m.m12 / scale, c.dirY, 1e-3);
    EXPECT_NEAR(at.run.emSize * scale, c.em, 1.0);
  }
}

TEST(DrawWatermark, ImageWatermarks) {
  TempDir dir;
  const std::string image = dir.File("logo.bmp");
  ASSERT_TRUE(WriteWholeFile(image, watermarktest::RedGreenBmp(16, 8)));
  // name: row; file; rectangle; angle; opacity as given; want: images drawn, the page points the image's
  // top-left, top-right and bottom-left corners land on, and the opacity.
  struct Case {
    const char* name;
    std::string file;
    int32_t x, y, w, h;
    int32_t angle;
    int32_t opacity;
    size_t images;
    gdi::PointD topLeft, topRight, bottomLeft;
    float wantOpacity;
  };
  const Case kCases[] = {
      {"into its rectangle", image, 600, 600, 1200, 600, 0, 100, 1, {600, 600}, {1800, 600}, {600, 1200}, 1.0f},
      {"angle not given draws unrotated", image, 600, 600, 1200, 600, kWatermarkNotGiven, 40, 1, {600, 600},
       {1800, 600}, {600, 1200}, 0.4f},
      {"90 turns clockwise about the centre", image, 600, 600, 1200, 600, 90, 100, 1, {1500, 300}, {1500, 1500},
       {900, 300}, 1.0f},
      {"opacity not given draws 50", image, 0, 0, 100, 100, 0, kWatermarkNotGiven, 1, {0, 0}, {100, 0}, {0, 100},
       0.5f},
      {"zero width draws nothing", image, 600, 600, 0, 600, 0, 100, 0, {}, {}, {}, 0},
      {"missing file draws nothing", dir.File("absent.png"), 600, 600, 1200, 600, 0, 100, 0, {}, {}, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    ASSERT_TRUE(page.ok());
    WatermarkSpec spec = CommandLineSpec(c.file.c_str(), WatermarkPlacement::Image);
    spec.offsetX = c.x;
    spec.offsetY = c.y;
    spec.font.lfWidth = c.w;
    spec.font.lfHeight = c.h;
    spec.angle = c.angle;
    spec.opacity = c.opacity;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(DrawWatermark(page.hdc(), &spec), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(page.capture().images.size(), c.images);
    if (c.images == 0) continue;
    const CaptureDriver::Image& drawn = page.capture().images[0];
    EXPECT_EQ(drawn.dib.Width(), 16);
    EXPECT_EQ(drawn.dib.Height(), 8);
    EXPECT_NEAR(drawn.opacity, c.wantOpacity, 1e-4);
    const gdi::Matrix& m = drawn.deviceMatrix;
    auto at = [&](double u, double v) { return gdi::PointD{u * m.m11 + v * m.m21 + m.dx, u * m.m12 + v * m.m22 + m.dy}; };
    struct Corner {
      gdi::PointD got, want;
    };
    for (const Corner& corner : {Corner{at(0, 0), c.topLeft}, Corner{at(1, 0), c.topRight}, Corner{at(0, 1), c.bottomLeft}}) {
      EXPECT_NEAR(corner.got.x, corner.want.x, 0.05);
      EXPECT_NEAR(corner.got.y, corner.want.y, 0.05);
    }
  }
}

TEST(DrawWatermark, LeavesTheDeviceContextAsItFoundIt) {
  TempDir dir;
  const std::string image = dir.File("logo.bmp");
  ASSERT_TRUE(WriteWholeFile(image, watermarktest::RedGreenBmp(4, 4)));
  // name: row; placement; opacity; graphics mode to start in; want: the text alignment left behind (-1: as
  // it was).
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    int graphicsMode;
    int wantAlign;
  };
  const Case kCases[] = {
      {"Normal", WatermarkPlacement::Normal, 50, GM_COMPATIBLE, -1},
      {"Normal in advanced mode", WatermarkPlacement::Normal, 50, GM_ADVANCED, -1},
      {"opaque Header", WatermarkPlacement::Header, 100, GM_COMPATIBLE, TA_LEFT | TA_TOP},
      {"blended Header", WatermarkPlacement::Header, 50, GM_ADVANCED, TA_LEFT | TA_TOP},
      {"opaque Footer", WatermarkPlacement::Footer, 0, GM_ADVANCED, TA_LEFT | TA_BOTTOM},
      {"blended Footer", WatermarkPlacement::Footer, 30, GM_COMPATIBLE, TA_LEFT | TA_BOTTOM},
      {"Image", WatermarkPlacement::Image, 70, GM_ADVANCED, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    HDC hdc = page.hdc();
    ASSERT_TRUE(page.ok());
    LOGFONTA own{};
    own.lfHeight = -40;
    std::strcpy(own.lfFaceName, "Arial");
    HFONT ownFont = CreateFontIndirectA(&own);
    ASSERT_NE(ownFont, nullptr);
    SelectObject(hdc, ownFont);
    SetTextColor(hdc, 0x00123456);
    SetBkMode(hdc, OPAQUE);
    SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    const XFORM shift{1, 0, 0, 1, 10, 20};
    ASSERT_NE(SetGraphicsMode(hdc, c.graphicsMode), 0);
    if (c.graphicsMode == GM_ADVANCED) {
      ASSERT_TRUE(SetWorldTransform(hdc, &shift));
    }

    WatermarkSpec spec = CommandLineSpec(c.placement == WatermarkPlacement::Image ? image.c_str() : "Sample", c.placement);
    spec.opacity = c.opacity;
    spec.font.lfWidth = 100;
    spec.font.lfHeight = c.placement == WatermarkPlacement::Image ? 100 : 0;
    ASSERT_EQ(DrawWatermark(hdc, &spec), 1);
    EXPECT_EQ(page.capture().order.size(), 1u) << "the watermark was drawn";

    EXPECT_EQ(GetTextColor(hdc), 0x00123456u);
    EXPECT_EQ(GetBkMode(hdc), OPAQUE);
    EXPECT_EQ(GetGraphicsMode(hdc), c.graphicsMode);
    XFORM now{};
    if (c.graphicsMode == GM_ADVANCED) {
      ASSERT_TRUE(GetWorldTransform(hdc, &now));
      EXPECT_EQ(std::memcmp(&now, &shift, sizeof now), 0);
    }
    EXPECT_EQ(GetMapMode(hdc), MM_TEXT);
    EXPECT_EQ(GetTextAlign(hdc), c.wantAlign < 0 ? TA_CENTER | TA_BASELINE : static_cast<UINT>(c.wantAlign));
    EXPECT_EQ(SelectObject(hdc, GetStockObject(SYSTEM_FONT)), ToGdiObject(ownFont)) << "the font is selected again";
    EXPECT_TRUE(DeleteObject(ownFont));
  }
}

TEST(DrawWatermarkFile, DrawsTheWatermarksOfThePageInSectionOrder) {
  TempDir dir;
  const std::string path = dir.File("marks.ini");
  ASSERT_TRUE(WriteWholeFile(path,
                             "[watermark1]\ntext=First\ncolor=FF0000\n"
                             "[watermark2]\ntext=Second\ntype=0\ncolor=0000FF\nopacity=80\n"
                             "[watermark3]\ntext=Third\ntype=2\nfirstpage=2\nlastpage=3\n"
                             "[watermark4]\ntext=Fourth\nlastpage=1\n"));
  // name: row; page; want: the texts drawn, in order.
  struct Case {
    const char* name;
    int page;
    std::vector<std::string> texts;
  };
  const Case kCases[] = {
      {"page 1", 1, {"First", "Second", "Fourth"}},
      {"page 2", 2, {"First", "Second", "Third"}},
      {"page 4", 4, {"First", "Second"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturePage page;
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(DrawWatermarkFile(page.hdc(), c.page, path.c_str()), 1);
    std::vector<std::string> texts;
    for (const gdi::GlyphRun& run : page.capture().glyphs) texts.push_back(run.text);
    EXPECT_EQ(texts, c.texts);
    ASSERT_GE(page.capture().glyphs.size(), 2u);
    EXPECT_EQ(page.capture().glyphs[0].argb, 0xFFFF0000u);
    EXPECT_EQ(page.capture().glyphs[1].argb, 0xCC0000FFu);
  }
}

TEST(DrawWatermarkFile, Results) {
  TempDir dir;
  const std::string none = dir.File("none.ini");
  ASSERT_TRUE(WriteWholeFile(none, "[watermark2]\ntext=never read\n"));
  const std::string later = dir.File("later.ini");
  ASSERT_TRUE(WriteWholeFile(later, "[watermark1]\ntext=Later\nfirstpage=5\nlastpage=6\n"));
  CapturePage page;
  ASSERT_TRUE(page.ok());
  // name: row; hdc null?; page; path; want result.
  struct Case {
    const char* name;
    bool nullDc;
    int page;
    std::string path;
    int result;
  };
  const Case kCases[] = {
      {"no device context", true, 1, later, 0},
      {"page 0", false, 0, later, 0},
      {"no file named", false, 1, "", 0},
      {"file without watermarks", false, 1, none, 0},
      {"none applies to the page", false, 1, later, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DrawWatermarkFile(c.nullDc ? nullptr : page.hdc(), c.page, c.path.c_str()), c.result);
  }
  EXPECT_EQ(DrawWatermarkFile(page.hdc(), 1, nullptr), 0);
  EXPECT_EQ(page.capture().order, "");
}

TEST(DrawWatermarkFile, MissingFileIsReportedOnEveryPageAndThePagesPrint) {
  TempDir dir;
  const std::string missing = dir.File("gone.ini");
  auto owned = std::make_unique<CaptureDriver>();
  CaptureDriver* driver = owned.get();
  PageDC page(std::move(owned), A4Setup(), "/nonexistent/out.xps");
  ASSERT_TRUE(page.ok());
  const std::string message = "Can't locate \"" + missing + "\" file.\n";
  WatermarkSpec commandLine = CommandLineSpec("Sample", WatermarkPlacement::Header);
  for (int number = 1; number <= 2; ++number) {
    SCOPED_TRACE(number);
    if (number > 1) {
      ASSERT_GT(StartPage(page.hdc()), 0);
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(DrawWatermark(page.hdc(), &commandLine), 1);
    EXPECT_EQ(DrawWatermarkFile(page.hdc(), number, missing.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), message);
    EXPECT_GT(EndPage(page.hdc()), 0);
  }
  EXPECT_EQ(driver->order, "GG") << "each page keeps its command-line watermark";
}

// Watermarks drawn on a real A4 page at 600 dots per inch through the XPS driver, checked as the independent
// readers render the package. Pages are rendered at 150 dpi: one pixel is four printer dots.
namespace rendered {

using testsupport::kXpsReaders;
using testsupport::PixelRect;
using testsupport::ReaderName;
using testsupport::RenderedPage;
using testsupport::RenderXpsPage;
using testsupport::Rgb;

constexpr int kRenderDpi = 150;
constexpr double kDotsPerPixel = 600.0 / kRenderDpi;

// Prints one page with the given drawing into dir/name.xps and gives the package's path ("" on failure).
std::string PrintPage(const TempDir& dir, const std::string& name, const std::function<void(HDC)>& draw) {
  const std::string path = dir.File(name + ".xps");
  PageDC page(std::make_unique<xps::XpsDriver>(), A4Setup(), path);
  if (!page.ok()) return "";
  draw(page.hdc());
  return page.Finish() ? path : "";
}

int CountNear(const RenderedPage& page, const Rgb& colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) count += testsupport::Near(page.At(x, y), colour, tolerance) ? 1 : 0;
  return count;
}

double CentreX(const PixelRect& r) { return (r.left + r.right) / 2.0; }
double CentreY(const PixelRect& r) { return (r.top + r.bottom) / 2.0; }

class RenderedWatermark : public ::testing::Test {
protected:
  // Renders page 1 of path with every reader; each result is checked by check(page) under a trace naming
  // the reader.
  void ForEachReader(const std::string& path, const std::function<void(const RenderedPage&)>& check) {
    ASSERT_FALSE(path.empty()) << "the page did not print";
    for (testsupport::XpsReader reader : kXpsReaders) {
      SCOPED_TRACE(ReaderName(reader));
      RenderedPage page = RenderXpsPage(path, 1, kRenderDpi, reader);
      ASSERT_TRUE(page.ok) << page.error;
      ASSERT_NEAR(page.width, kA4WidthDots / kDotsPerPixel, 1);
      ASSERT_NEAR(page.height, kA4HeightDots / kDotsPerPixel, 1);
      check(page);
    }
  }
  TempDir dir_;
};

TEST_F(RenderedWatermark, NormalIsFittedAndTurnedAboutThePageCentre) {
  // Capitals with square corners, so the ink's box is the text line's box turned, and its centre the text
  // box's centre to within a pixel or two.
  std::string path = PrintPage(dir_, "normal", [](HDC hdc) {
    WatermarkSpec spec = CommandLineSpec("HHHHHHHHHH", WatermarkPlacement::Normal);
    DrawWatermark(hdc, &spec);
  });
  EXPECT_TRUE(testsupport::CheckXps(path));
  ForEachReader(path, [](const RenderedPage& page) {
    PixelRect ink = page.InkBounds();
    ASSERT_FALSE(ink.Empty());
    // Centred on the page.
    EXPECT_NEAR(CentreX(ink), page.width / 2.0, 4);
    EXPECT_NEAR(CentreY(ink), page.height / 2.0, 4);
    // Turned by 45 degrees a line of text is as tall as it is wide; its unrotated width just under the page
    // width makes the diagonal box about 0.707 of (width + height) of the line.
    double w = ink.right - ink.left;
    double h = ink.bottom - ink.top;
    EXPECT_NEAR(w, h, 6);
    EXPECT_GT(w, 0.707 * page.width);
    EXPECT_LT(w, page.width);
    // The baseline rises to the right: the band of text runs from the bottom-left to the top-right.
    auto inkAround = [&page](int x, int y) {
      int count = 0;
      for (int dy = -20; dy < 20; ++dy)
        for (int dx = -20; dx < 20; ++dx) count += page.At(x + dx, y + dy).r < 200 ? 1 : 0;
      return count;
    };
    int cx = page.width / 2;
    int cy = page.height / 2;
    EXPECT_GT(inkAround(cx + 200, cy - 200), 100);
    EXPECT_GT(inkAround(cx - 200, cy + 200), 100);
    EXPECT_EQ(inkAround(cx + 200, cy + 200), 0);
    EXPECT_EQ(inkAround(cx - 200, cy - 200), 0);
    // At 50 percent black the strokes are mid grey, never darker.
    EXPECT_GT(CountNear(page, Rgb(128, 128, 128), 6), 1000);
    EXPECT_EQ(CountNear(page, Rgb(0, 0, 0), 100), 0);
  });
}

TEST_F(RenderedWatermark, NormalTextOfSeveralWordsIsOneLineAboutThePageCentre) {
  for (const PhraseCase& c : PhraseCases()) {
    if (!c.render) continue;  // checked exactly, but not rendered, by the capture test
    SCOPED_TRACE(Describe(c));
    CapturePage captured;
    WatermarkSpec captureSpec = PhraseSpec(c);
    DrawWatermark(captured.hdc(), &captureSpec);
    ASSERT_EQ(captured.capture().glyphs.size(), 1u);
    const TextBox box = BoxOf(captured.capture().glyphs[0]);

    std::string path = PrintPage(dir_, "phrase", [&c](HDC hdc) {
      WatermarkSpec spec = PhraseSpec(c);
      DrawWatermark(hdc, &spec);
    });
    EXPECT_TRUE(testsupport::CheckXps(path));
    const std::string markup = testsupport::ReadXpsPart(path, "Documents/1/Pages/1.fpage");
    size_t glyphs = 0;
    for (size_t at = markup.find("<Glyphs"); at != std::string::npos; at = markup.find("<Glyphs", at + 1)) ++glyphs;
    EXPECT_EQ(glyphs, 1u) << markup;
    EXPECT_NE(markup.find("UnicodeString=\"" + c.text + "\""), std::string::npos) << markup;

    ForEachReader(path, [&box](const RenderedPage& page) {
      // Every ink pixel lies in the text box turned about the page centre, allowing for the smoothing of
      // edges; a broken line's second half would hang below it. The ink reaches from near one end of the
      // line to near the other, a sixth of an em in from the box's ends, give or take the side bearings.
      const double tolerance = 3 * kDotsPerPixel;
      double first = box.width, last = -box.width;
      int outside = 0;
      for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
          if (testsupport::Near(page.At(x, y), Rgb(255, 255, 255), 8)) continue;
          const double dx = (x + 0.5) * kDotsPerPixel - box.centre.x;
          const double dy = (y + 0.5) * kDotsPerPixel - box.centre.y;
          const double u = dx * box.along.x + dy * box.along.y;
          const double v = -dx * box.along.y + dy * box.along.x;
          if (std::abs(u) > box.width / 2 + tolerance || std::abs(v) > box.height / 2 + tolerance) ++outside;
          first = std::min(first, u);
          last = std::max(last, u);
        }
      }
      EXPECT_EQ(outside, 0) << "ink outside the line's box";
      const double end = box.width / 2 - box.em / 6;
      EXPECT_NEAR(first, -end, 0.15 * box.em + tolerance);
      EXPECT_NEAR(last, end, 0.15 * box.em + tolerance);
    });
  }
}

TEST_F(RenderedWatermark, OffsetsMoveTheCentreByHalf) {
  auto normal = [](int32_t offset) {
    return [offset](HDC hdc) {
      WatermarkSpec spec = CommandLineSpec("Sample", WatermarkPlacement::Normal);
      spec.font.lfHeight = 72;
      spec.angle = 0;
      spec.offsetX = offset;
      spec.offsetY = offset;
      DrawWatermark(hdc, &spec);
    };
  };
  std::string centred = PrintPage(dir_, "centred", normal(0));
  std::string moved = PrintPage(dir_, "moved", normal(400));
  ASSERT_FALSE(centred.empty());
  ASSERT_FALSE(moved.empty());
  for (testsupport::XpsReader reader : kXpsReaders) {
    SCOPED_TRACE(ReaderName(reader));
    RenderedPage a = RenderXpsPage(centred, 1, kRenderDpi, reader);
    RenderedPage b = RenderXpsPage(moved, 1, kRenderDpi, reader);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    PixelRect inkA = a.InkBounds();
    PixelRect inkB = b.InkBounds();
    EXPECT_NEAR(CentreX(inkA), a.width / 2.0, 3);
    // 400 dots of offset move the centre by 200 dots, 50 pixels, both ways.
    EXPECT_NEAR(CentreX(inkB) - CentreX(inkA), 200 / kDotsPerPixel, 1.5);
    EXPECT_NEAR(CentreY(inkB) - CentreY(inkA), 200 / kDotsPerPixel, 1.5);
  }
}

TEST_F(RenderedWatermark, HeaderAtTheTopLeftFooterOnTheBottomEdge) {
  // name: row; placement; opacity; text; then where its ink must lie, in pixels from the page's edges.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    const char* text;
  };
  const Case kCases[] = {
      {"opaque Header", WatermarkPlacement::Header, 100, "Header"},
      {"blended Header", WatermarkPlacement::Header, 60, "Header"},
      {"opaque Footer", WatermarkPlacement::Footer, 100, "Footy"},
      {"blended Footer", WatermarkPlacement::Footer, 60, "Footy"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = PrintPage(dir_, "edge", [&c](HDC hdc) {
      WatermarkSpec spec = CommandLineSpec(c.text, c.placement);
      spec.font.lfHeight = 24;  // a 200-dot em, 50 pixels
      spec.opacity = c.opacity;
      spec.offsetY = 800;       // moves a Header down; a Footer stays on the bottom edge
      DrawWatermark(hdc, &spec);
    });
    ForEachReader(path, [&c](const RenderedPage& page) {
      PixelRect ink = page.InkBounds(40);
      ASSERT_FALSE(ink.Empty());
      // Blended text starts a sixth of an em (8 pixels) further in.
      EXPECT_LE(ink.left, c.opacity == 100 ? 4 : 13);
      if (c.placement == WatermarkPlacement::Header) {
        // The cell's top at 800 dots (200 pixels); capitals start a little below it.
        EXPECT_GE(ink.top, 200);
        EXPECT_LE(ink.top, 200 + 16);
      } else {
        // The descender of the y reaches down to the page's bottom edge.
        EXPECT_GE(ink.bottom, page.height - 6);
        EXPECT_LE(ink.bottom, page.height);
      }
    });
  }
}

TEST_F(RenderedWatermark, OpacityAndColour) {
  // name: row; placement; opacity; colour; then the colour the ink must have (none: invisible) and a colour it
  // must not have.
  struct Case {
    const char* name;
    int32_t placement;
    int32_t opacity;
    COLORREF color;
    bool visible;
    Rgb ink;
    Rgb never;
  };
  const Case kCases[] = {
      {"blue at 80", WatermarkPlacement::Normal, 80, 0x00FF0000, true, Rgb(51, 51, 255), Rgb(0, 0, 255)},
      {"Normal at 0 is invisible", WatermarkPlacement::Normal, 0, 0x00000000, false, Rgb(), Rgb()},
      {"Header at 0 is opaque", WatermarkPlacement::Header, 0, 0x00000000, true, Rgb(0, 0, 0), Rgb()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = PrintPage(dir_, "colour", [&c](HDC hdc) {
      WatermarkSpec spec = CommandLineSpec("MMMM", c.placement);
      spec.font.lfHeight = 72;
      spec.font.lfWeight = 1;
      spec.angle = 0;
      spec.opacity = c.opacity;
      spec.color = c.color;
      DrawWatermark(hdc, &spec);
    });
    if (c.opacity == 80) {
      EXPECT_NE(testsupport::ReadXpsPart(path, "Documents/1/Pages/1.fpage").find("#CC0000FF"), std::string::npos);
    }
    ForEachReader(path, [&c](const RenderedPage& page) {
      if (!c.visible) {
        EXPECT_TRUE(page.InkBounds(2).Empty());
        return;
      }
      EXPECT_GT(CountNear(page, c.ink, 6), 1000);
      if (c.opacity == 80) {
        EXPECT_EQ(CountNear(page, c.never, 30), 0);
      }
    });
  }
}

TEST_F(RenderedWatermark, ImageLandsInItsRectangleTurnedClockwise) {
  const std::string image = dir_.File("logo.bmp");
  ASSERT_TRUE(WriteWholeFile(image, watermarktest::RedGreenBmp(64, 32)));
  // name: row; angle; opacity; where the red (left) and green (right) halves land, in dots; their colours.
  struct Case {
    const char* name;
    int32_t angle;
    int32_t opacity;
    RECT red, green;
    Rgb redInk, greenInk;
  };
  const Case kCases[] = {
      {"unrotated and opaque", 0, 100, {600, 600, 1200, 1200}, {1200, 600, 1800, 1200}, Rgb(255, 0, 0),
       Rgb(0, 255, 0)},
      // A quarter turn clockwise about the centre (1200, 900): the left half goes to the top.
      {"quarter turn at half opacity", 90, 50, {900, 300, 1500, 900}, {900, 900, 1500, 1500}, Rgb(255, 128, 128),
       Rgb(128, 255, 128)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = PrintPage(dir_, "image", [&](HDC hdc) {
      WatermarkSpec spec = CommandLineSpec(image.c_str(), WatermarkPlacement::Image);
      spec.offsetX = 600;
      spec.offsetY = 600;
      spec.font.lfWidth = 1200;
      spec.font.lfHeight = 600;
      spec.angle = c.angle;
      spec.opacity = c.opacity;
      DrawWatermark(hdc, &spec);
    });
    EXPECT_TRUE(testsupport::CheckXps(path));
    ForEachReader(path, [&c](const RenderedPage& page) {
      struct Half {
        Rgb colour;
        RECT dots;
      };
      for (const Half& half : {Half{c.redInk, c.red}, Half{c.greenInk, c.green}}) {
        SCOPED_TRACE(::testing::Message() << half.colour);
        PixelRect got = page.BoundsOf(half.colour, 12);
        ASSERT_FALSE(got.Empty());
        // Readers smooth the scaled image, so the shared edge may blur by a few pixels.
        EXPECT_NEAR(got.left, half.dots.left / kDotsPerPixel, 4);
        EXPECT_NEAR(got.top, half.dots.top / kDotsPerPixel, 4);
        EXPECT_NEAR(got.right, half.dots.right / kDotsPerPixel, 4);
        EXPECT_NEAR(got.bottom, half.dots.bottom / kDotsPerPixel, 4);
      }
    });
  }
}

// A 64 x 64 watermark image, transparent but for a square of colour square over its middle half; squareAlpha
// is the square's own alpha (GIF has none: it is opaque there).
struct TransparentImage {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  Rgb square;
  double squareAlpha;
};

std::vector<TransparentImage> TransparentImages() {
  constexpr int kSide = 64;
  auto inSquare = [](int x, int y) { return x >= 16 && x < 48 && y >= 16 && y < 48; };
  image_fixtures::PngSpec rgba;
  rgba.width = rgba.height = kSide;
  rgba.colourType = 6;  // RGB and alpha
  image_fixtures::PngSpec palette = rgba;
  palette.colourType = 3;
  palette.paletteAlpha = {0, 128};  // entry 0 clear, entry 1 (1, 254, 0) half
  image_fixtures::GifSpec gif;
  gif.width = gif.height = kSide;
  gif.globalTable = {{0, 0, 0}, {0, 255, 0}};
  image_fixtures::GifImage whole;
  whole.width = whole.height = kSide;
  whole.transparent = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool square = inSquare(x, y);
      rgba.samples.insert(rgba.samples.end(), {0, static_cast<uint8_t>(square ? 255 : 0), 0,
                                               static_cast<uint8_t>(square ? 128 : 0)});
      palette.samples.push_back(square ? 1 : 0);
      whole.indices.push_back(square ? 1 : 0);
    }
  }
  gif.images = {whole};
  return {{"RGBA PNG", "rgba.png", image_fixtures::PngFile(rgba), Rgb(0, 255, 0), 128 / 255.0},
          {"palette PNG with tRNS", "palette.png", image_fixtures::PngFile(palette), Rgb(1, 254, 0), 128 / 255.0},
          {"GIF with a transparent index", "clear.gif", image_fixtures::GifFile(gif), Rgb(0, 255, 0), 1.0}};
}

TEST_F(RenderedWatermark, ImageKeepsItsTransparencyOverTheFilledPage) {
  const Rgb kPage(255, 0, 0);
  for (const TransparentImage& image : TransparentImages()) {
    SCOPED_TRACE(image.name);
    ASSERT_FALSE(image.bytes.empty());
    const std::string file = dir_.File(image.file);
    ASSERT_TRUE(WriteWholeFile(file, std::string(image.bytes.begin(), image.bytes.end())));
    for (int32_t opacity : {100, 50}) {
      SCOPED_TRACE(::testing::Message() << "opacity " << opacity);
      std::string path = PrintPage(dir_, "transparent", [&](HDC hdc) {
        // The page image: red all over. Many pixels, not one: a reader that smooths a scaled image fades its
        // edge pixels, which for one pixel would be the whole page.
        constexpr int kPageSide = 64;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kPageSide;
        info.bmiHeader.biHeight = kPageSide;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<uint8_t> red(static_cast<size_t>(kPageSide) * kPageSide * 3, 0);
        for (size_t i = 2; i < red.size(); i += 3) red[i] = 255;
        ASSERT_GT(StretchDIBits(hdc, 0, 0, kA4WidthDots, kA4HeightDots, 0, 0, kPageSide, kPageSide, red.data(), &info,
                                DIB_RGB_COLORS, SRCCOPY),
                  0);
        WatermarkSpec spec = CommandLineSpec(file.c_str(), WatermarkPlacement::Image);
        spec.offsetX = 600;
        spec.offsetY = 600;
        spec.font.lfWidth = 1200;
        spec.font.lfHeight = 1200;
        spec.angle = 0;
        spec.opacity = opacity;
        EXPECT_EQ(DrawWatermark(hdc, &spec), 1);
      });
      EXPECT_TRUE(testsupport::CheckXps(path));
      const double alpha = image.squareAlpha * opacity / 100.0;
      auto blend = [&](uint8_t over, uint8_t under) {
        return static_cast<int>(std::lround(over * alpha + under * (1 - alpha)));
      };
      const Rgb& square = image.square;
      const Rgb blended(blend(square.r, kPage.r), blend(square.g, kPage.g), blend(square.b, kPage.b));
      ForEachReader(path, [&](const RenderedPage& page) {
        // The image covers dots 600-1800, pixels 150-450; its square pixels 225-375.
        EXPECT_TRUE(testsupport::Near(page.At(300, 300), blended, 4)) << page.At(300, 300) << " want " << blended;
        EXPECT_TRUE(testsupport::Near(page.At(240, 360), blended, 4)) << page.At(240, 360);
        for (auto [x, y] : {std::pair{160, 160}, std::pair{440, 300}, std::pair{300, 200}, std::pair{100, 100}}) {
          EXPECT_TRUE(testsupport::Near(page.At(x, y), kPage, 4)) << "the page shows through at " << x << "," << y
                                                                   << ": " << page.At(x, y);
        }
      });
    }
  }
}

// Which sections a page draws, and in what order, is checked on the captured primitives above; here the readers
// show that the later section paints over the earlier one.
TEST_F(RenderedWatermark, LaterFileWatermarkPaintsOverTheEarlier) {
  // name: row; the colours of watermark1 and watermark2, drawn at the same place; want: the colour on top.
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    Rgb top, hidden;
  };
  const Case kCases[] = {
      {"red then blue", "FF0000", "0000FF", Rgb(0, 0, 255), Rgb(255, 0, 0)},
      {"blue then red", "0000FF", "FF0000", Rgb(255, 0, 0), Rgb(0, 0, 255)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string ini = dir_.File("order.ini");
    ASSERT_TRUE(WriteWholeFile(ini, std::string("[watermark1]\ntext=MMMM\nheight=72\nfontbold=1\ncolor=") + c.first +
                                        "\n[watermark2]\ntext=MMMM\nheight=72\nfontbold=1\ncolor=" + c.second + "\n"));
    std::string path = PrintPage(dir_, "order", [&ini](HDC hdc) { DrawWatermarkFile(hdc, 1, ini.c_str()); });
    ForEachReader(path, [&c](const RenderedPage& page) {
      EXPECT_GT(CountNear(page, c.top, 10), 1000);
      EXPECT_EQ(CountNear(page, c.hidden, 60), 0);
    });
  }
}

}  // namespace rendered
}  // namespace
