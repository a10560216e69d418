// Text pages printed through GDI, GDI+ and the XPS driver, checked by the package checker, the schemas and the
// pixels both independent readers render at 600 dpi (one pixel per printer dot).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_match.h"
#include "tests/gdi/text_fixtures.h"
#include "tests/support/print_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/text.h"
#include "winapi/gdiplus/gdiplus.h"
#include "xps/font_embedder.h"
#include "xps/xps_driver.h"

namespace {

using testsupport::Rgb;
using testsupport::XpsReader;
using texttest::MakeFont;

// Expected positions below are in these dots, and at 600 dpi one rendered pixel is one dot, so
// pixel coordinates compare directly with them.
constexpr int kPageWidth = 3000;  // 5 x 4 inches at 600 dpi
constexpr int kPageHeight = 2400;

// A print job into a real XPS file.
class XpsJob {
public:
  // Builds a printer DC that draws through a fresh XpsDriver on a kPageWidth by kPageHeight page,
  // then starts a document whose output is path. started_ keeps whether StartDocA returned a
  // positive job id, and tests check it or StartPage before drawing.
  explicit XpsJob(const std::string& path) : path_(path) {
    hdc_ = gdi::CreatePrinterDC(std::make_unique<xps::XpsDriver>(), testsupport::PageSetupDots(kPageWidth, kPageHeight),
                                "Microsoft XPS Document Writer",
                                testsupport::CustomPaperResolver(testsupport::PageSetupDots(kPageWidth, kPageHeight)));
    DOCINFOA doc{sizeof(DOCINFOA), "text test", path_.c_str(), nullptr, 0};
    started_ = StartDocA(hdc_, &doc) > 0;
  }
  // Only the DC is deleted here, so a test calls Finish itself inside the job's scope and checks
  // its result before it reads path.
  ~XpsJob() { DeleteDC(hdc_); }
  HDC dc() const { return hdc_; }
  bool started() const { return started_; }
  // EndDoc returns a positive value on success, and a test reads the package at path only after
  // this has returned true.
  bool Finish() { return EndDoc(hdc_) > 0; }

private:
  std::string path_;
  HDC hdc_ = nullptr;
  bool started_ = false;
};

// GDI+ must be started before any Gdip call and shut down after the last one. Tests declare the
// session first, so it is destroyed after every GDI+ object and after the job's inner scope.
struct GdiplusSession {
  GdiplusSession() {
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
  }
  ~GdiplusSession() { GdiplusShutdown(token); }
  // Identifies this session to GdiplusShutdown.
  ULONG_PTR token = 0;
};

// Design-unit box of a character's glyph in a face: left bearing, right edge, bottom, top.
struct GlyphBox {
  // These are FreeType design units from an unscaled load, so they turn into dots when multiplied
  // by (em in dots) / (units per em). All stay 0 when the face or the glyph cannot be loaded.
  double left = 0, right = 0, bottom = 0, top = 0, advance = 0;
};
// Opens the face's bytes in a private FreeType library on each call and loads the glyph with
// FT_LOAD_NO_SCALE, so the metrics stay in design units. The box comes from the bearings: right =
// bearingX + width and bottom = bearingY - height. For a glyph that rests on the baseline,
// bearingY equals height, so bottom is 0. The face and the library are both released before the
// box is returned.
GlyphBox BoxOf(const fonts::FontFace& face, char32_t c) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face ft;
  GlyphBox box;
  const auto& bytes = face.fileBytes();
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), face.faceIndex(), &ft) == 0) {
    if (FT_Load_Glyph(ft, face.GlyphIndex(c), FT_LOAD_NO_SCALE) == 0) {
      const FT_Glyph_Metrics& m = ft->glyph->metrics;
      box = {static_cast<double>(m.horiBearingX), static_cast<double>(m.horiBearingX + m.width),
             static_cast<double>(m.horiBearingY - m.height), static_cast<double>(m.horiBearingY),
             static_cast<double>(m.horiAdvance)};
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
  return box;
}

// Looks the family up through fonts::MatchFont with the given weight and italic flag. The match's
// error text is dropped, and callers dereference the returned face directly.
std::shared_ptr<const fonts::FontFace> Face(const char* name, int weight = 400, bool italic = false) {
  std::string error;
  return fonts::MatchFont({name, weight, italic}, error).face;
}

// Draws with a GDI font selected; returns false when any call fails.
bool DrawGdiText(HDC dc, const LOGFONTA& lf, COLORREF color, UINT align, int x, int y, const std::string& text) {
  HFONT font = CreateFontIndirectA(&lf);
  if (font == nullptr) return false;
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, color);
  // Transparent background mode, so only the glyphs' own ink reaches the page.
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, align);
  // The result is kept rather than returned at once, so the old font is still restored and the new
  // one deleted when TextOutA fails.
  const bool ok = TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size())) != FALSE;
  // The old font goes back in before DeleteObject, because a GDI font that is still selected into
  // a DC should not be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  return ok;
}

// Passes when |actual - expected| <= tolerance, and the message names the quantity and both
// values. For example, 1003 against 1001.4 with tolerance 2 passes.
void ExpectNear(int actual, double expected, double tolerance, const char* what) {
  EXPECT_LE(std::fabs(actual - expected), tolerance) << what << ": " << actual << " vs " << expected;
}

// Collects the first capture of each FontUri attribute in the order they appear in the markup. The
// styles test relies on that order matching the order of its draws.
std::vector<std::string> FontUris(const std::string& markup) {
  std::vector<std::string> uris;
  std::regex re("FontUri=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), re); it != std::sregex_iterator(); ++it)
    uris.push_back((*it)[1]);
  return uris;
}

// Family and style of the embedded font part `uri`, de-obfuscated; empty when FreeType cannot open it.
std::string EmbeddedStyle(const std::string& xps, const std::string& uri) {
  std::string part = testsupport::ReadXpsPart(xps, uri);
  std::vector<uint8_t> bytes(part.begin(), part.end());
  const std::string guid = uri.substr(uri.rfind('/') + 1, 36);
  if (!xps::ObfuscateFont(bytes, guid)) return "";
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face ft;
  std::string style;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft) == 0) {
    // Family name, a space, then style name: the form the styles test compares, such as
    // "Liberation Serif Bold".
    style = std::string(ft->family_name) + " " + ft->style_name;
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
  return style;
}

// Draws "HH" at 200 pt with its baseline-left reference point at (x0, y0). It checks the DC's
// measured extent against FreeType advances, and each reader's ink box against the glyph box.
TEST(TextRender, TimesRunLandsWhereAndAsWideAsMeasured) {
  testsupport::TempDir dir;
  const std::string path = dir.File("times.xps");
  const int x0 = 300, y0 = 1500;
  // A negative height asks for the em itself: MulDiv(200, 600, 72) is 1666.67, rounded to 1667
  // dots, which is the em behind s below.
  LOGFONTA lf = MakeFont("Times New Roman", -MulDiv(200, 600, 72));
  SIZE extent{};
  {
    XpsJob job(path);
    ASSERT_TRUE(job.started());
    ASSERT_GT(StartPage(job.dc()), 0);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(job.dc(), font);
    // Measured with the font selected on the printer DC, so the extent is in the same dots the run
    // is drawn in.
    ASSERT_TRUE(GetTextExtentPoint32A(job.dc(), "HH", 2, &extent));
    SelectObject(job.dc(), old);
    DeleteObject(font);
    ASSERT_TRUE(DrawGdiText(job.dc(), lf, RGB(0, 0, 0), TA_LEFT | TA_BASELINE, x0, y0, "HH"));
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  auto face = Face("Times New Roman");
  const GlyphBox h = BoxOf(*face, U'H');
  // Turns BoxOf's design units into dots at the 1667-dot em.
  const double s = 1667.0 / 2048.0;
  // Each advance is rounded to whole dots on its own. The extent of two H's must therefore be
  // exactly twice the rounded single advance, not the rounded double advance.
  const int advance = static_cast<int>(std::lround(h.advance * s));
  EXPECT_EQ(extent.cx, 2 * advance);
  // Ink of the first H starts at its left bearing; the second H starts one whole advance further on.
  const double left = x0 + h.left * s;
  // The right ink edge belongs to the second H: x0, plus one rounded advance, plus the scaled
  // right edge of the glyph.
  const double right = x0 + advance + h.right * s;
  // Each reader in kXpsReaders renders page 1 at 600 dpi on its own, and SCOPED_TRACE tags every
  // failure with that reader's name.
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 600, reader);
    ASSERT_TRUE(page.ok) << page.error;
    const testsupport::PixelRect ink = page.InkBounds(127);
    ExpectNear(ink.left, left, 2, "left");
    ExpectNear(ink.right, right, 2, "right");
    // With TA_BASELINE the baseline sits at y0 and H rests on it, so the ink ends at y0. The top
    // is y0 minus the scaled glyph top, which is the cap height.
    ExpectNear(ink.bottom, y0, 2, "baseline");
    ExpectNear(ink.top, y0 - h.top * s, 2, "cap height");
  }
}

TEST(TextRender, EscapementTurnsCounterClockwiseAboutTheReferencePoint) {
  testsupport::TempDir dir;
  const std::string path = dir.File("turned.xps");
  const int x0 = 600, y0 = 2000;
  LOGFONTA lf = MakeFont("Times New Roman", -833);
  // Escapement and orientation are in tenths of a degree, so 450 turns both the baseline and the
  // glyphs 45 degrees about (x0, y0).
  lf.lfEscapement = 450;
  lf.lfOrientation = 450;
  {
    XpsJob job(path);
    ASSERT_GT(StartPage(job.dc()), 0);
    ASSERT_TRUE(DrawGdiText(job.dc(), lf, RGB(255, 0, 0), TA_LEFT | TA_BASELINE, x0, y0, "HHH"));
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  const GlyphBox h = BoxOf(*Face("Times New Roman"), U'H');
  // Scale for an 833-dot em. c and sn are the cosine and sine of 45 degrees, each about 0.7071.
  const double s = 833.0 / 2048.0, c = std::cos(M_PI / 4), sn = std::sin(M_PI / 4);
  const double advance = std::lround(h.advance * s);
  const double far = 2 * advance + h.right * s;  // end of the last stem along the baseline
  // Frame (u, v), v down, turned counter-clockwise: x = x0 + u cos + v sin, y = y0 - u sin + v cos.
  const double expectRight = x0 + far * c;
  // The topmost ink is the far stem's top: u = far and v = -h.top * s give y = y0 - far sn - h.top
  // s c.
  const double expectTop = y0 - far * sn - h.top * s * c;
  // The lowest ink is the first stem's bottom-left corner, at u = h.left * s on the baseline,
  // which sits u sin above y0.
  const double expectBottom = y0 - h.left * s * sn;
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 600, reader);
    ASSERT_TRUE(page.ok) << page.error;
    // Bounds are taken of the red run only, within colour tolerance 110, so nothing else on the
    // page widens them.
    const testsupport::PixelRect ink = page.BoundsOf(Rgb(255, 0, 0), 110);
    ExpectNear(ink.right, expectRight, 3, "right end");
    ExpectNear(ink.top, expectTop, 3, "top end");
    ExpectNear(ink.bottom, expectBottom, 3, "reference end");
    // This point lies below and right of the reference point. The same run turned clockwise would
    // cover it, so white here shows that the turn went counter-clockwise.
    EXPECT_EQ(page.At(static_cast<int>(x0 + 400), static_cast<int>(y0 + 200)), Rgb(255, 255, 255));
  }
}

// A full block through GDI+ at the given brush colour, under an optional world transform.
struct BlockDraw {
  // Alpha is in the top byte, so 0x7F0000FF is alpha 0x7F over pure blue.
  ARGB argb;
  double rotateDegrees;  // about (cx, cy), 0 for none
  // The layout origin of the string and, when turning, the centre of the rotation.
  float cx, cy;
};

// Selects a 600-dot Times New Roman font so that GdipCreateFontFromDC takes it from the DC, then
// draws U+2588 in pixel units so coordinates are printer dots. The creation calls stop at the
// first one that fails, and every delete runs whatever the outcome.
bool DrawGdiplusBlock(HDC dc, const BlockDraw& d) {
  LOGFONTA lf = MakeFont("Times New Roman", -600);
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  GpGraphics* g = nullptr;
  GpFont* gpFont = nullptr;
  GpSolidFill* brush = nullptr;
  GpStringFormat* format = nullptr;
  GpMatrix* m = nullptr;
  bool ok = GdipCreateFromHDC(dc, &g) == Ok && GdipCreateFontFromDC(dc, &gpFont) == Ok &&
            GdipCreateSolidFill(d.argb, &brush) == Ok && GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Ok &&
            GdipSetPageUnit(g, UnitPixel) == Ok && GdipCreateMatrix(&m) == Ok;
  if (ok && d.rotateDegrees != 0) {
    // Prepended in reverse order, so each point is first moved by (-cx, -cy), then rotated, then
    // moved back. The result is a rotation about (cx, cy).
    GdipTranslateMatrix(m, d.cx, d.cy, MatrixOrderPrepend);
    GdipRotateMatrix(m, static_cast<REAL>(d.rotateDegrees), MatrixOrderPrepend);
    GdipTranslateMatrix(m, -d.cx, -d.cy, MatrixOrderPrepend);
    ok = GdipSetWorldTransform(g, m) == Ok;
  }
  // A zero-size layout rectangle leaves only the origin to place the string.
  const RectF layout{d.cx, d.cy, 0, 0};
  ok = ok && GdipDrawString(g, u"\u2588", 1, gpFont, &layout, format, brush) == Ok;
  GdipDeleteMatrix(m);
  GdipDeleteStringFormat(format);
  GdipDeleteBrush(brush);
  GdipDeleteFont(gpFont);
  GdipDeleteGraphics(g);
  SelectObject(dc, old);
  DeleteObject(font);
  return ok;
}

TEST(TextRender, GdiplusStringsBlendAndTurnAboutTheMatrixPoint) {
  GdiplusSession gdiplus;
  testsupport::TempDir dir;
  const std::string path = dir.File("gdiplus.xps");
  const float cx = 1500, cy = 1200;
  {
    XpsJob job(path);
    ASSERT_GT(StartPage(job.dc()), 0);
    // A rotation of 0 skips the world transform entirely.
    ASSERT_TRUE(DrawGdiplusBlock(job.dc(), {0x7F0000FF, 0, 200, 200}));     // blue at alpha 127
    ASSERT_TRUE(DrawGdiplusBlock(job.dc(), {0xFF00C000, 90, cx, cy}));      // green, turned 90 degrees
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  auto face = Face("Times New Roman");
  const GlyphBox block = BoxOf(*face, U'\u2588');
  // The tests expect GDI+ to put the line's top at the layout y, so the baseline lies winAscent *
  // s below it. pad, a sixth of the 600-dot em, is the space ahead of the glyph's origin.
  const double s = 600.0 / 2048.0, pad = 100, ascent = face->metrics().winAscent * s;
  // The blended block's centre, unturned, laid out at (200, 200).
  const double bx = 200 + pad + (block.left + block.right) / 2 * s;
  const double by = 200 + ascent - (block.bottom + block.top) / 2 * s;
  // The green block before turning, then turned clockwise by 90 degrees about (cx, cy): (x, y) ->
  // (cx - (y - cy), cy + (x - cx)).
  const double left = cx + pad + block.left * s, right = cx + pad + block.right * s;
  const double top = cy + ascent - block.top * s, bottom = cy + ascent - block.bottom * s;
  // A 90-degree turn in y-down coordinates maps the unturned bottom edge to the left edge and the
  // top edge to the right. The left and right edges likewise become the top and the bottom.
  const double turnedLeft = cx - (bottom - cy), turnedRight = cx - (top - cy);
  const double turnedTop = cy + (left - cx), turnedBottom = cy + (right - cx);
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 600, reader);
    ASSERT_TRUE(page.ok) << page.error;
    const Rgb blended = page.At(static_cast<int>(bx), static_cast<int>(by));
    // Alpha 127 over white gives 255 - 255 * 127 / 255 = 128 in red and green, with blue staying
    // 255. A tolerance of 6 allows for rounding in either reader.
    EXPECT_TRUE(testsupport::Near(blended, Rgb(128, 128, 255), 6)) << blended;
    const testsupport::PixelRect green = page.BoundsOf(Rgb(0, 192, 0), 90);
    ExpectNear(green.left, turnedLeft, 2, "turned left");
    ExpectNear(green.right, turnedRight, 2, "turned right");
    ExpectNear(green.top, turnedTop, 2, "turned top");
    ExpectNear(green.bottom, turnedBottom, 2, "turned bottom");
  }
}

TEST(TextRender, BoldItalicUnderlineAndStrikeoutShow) {
  testsupport::TempDir dir;
  const std::string path = dir.File("styles.xps");
  const int x0 = 200;
  // name, weight, italic, underline, strikeout, baseline, expected embedded face
  struct Case {
    const char* name;
    LONG weight;
    bool italic, underline, strikeout;
    int baseline;
    const char* face;
  };
  const Case kCases[] = {
      {"regular", FW_NORMAL, false, false, false, 400, "Liberation Serif Regular"},
      {"bold", FW_BOLD, false, false, false, 900, "Liberation Serif Bold"},
      {"italic", FW_NORMAL, true, false, false, 1400, "Liberation Serif Italic"},
      {"underline and strikeout", FW_NORMAL, false, true, true, 1900, "Liberation Serif Regular"},
  };
  // The em is 400 dots, and the baselines are 500 apart. Each darkIn window, [baseline - em,
  // baseline + 100), therefore just touches the next line's window without overlapping it.
  const int em = 400;
  {
    XpsJob job(path);
    ASSERT_GT(StartPage(job.dc()), 0);
    for (const Case& c : kCases) {
      LOGFONTA lf = MakeFont("Times New Roman", -em, c.weight, c.italic, c.underline, c.strikeout);
      // "H  H" leaves a stretch with no glyph ink. Any dark pixel there on the fourth line can
      // only come from the underline or the strikeout.
      ASSERT_TRUE(DrawGdiText(job.dc(), lf, RGB(0, 0, 0), TA_LEFT | TA_BASELINE, x0, c.baseline, "H  H"));
    }
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  const std::string markup = testsupport::ReadXpsPart(path, "/Documents/1/Pages/1.fpage");
  const std::vector<std::string> uris = FontUris(markup);
  // One FontUri per draw, read back in drawing order. The underline and strikeout line expects the
  // regular face, since only weight and italic differ between the faces expected.
  ASSERT_EQ(uris.size(), std::size(kCases));
  for (size_t i = 0; i < uris.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(EmbeddedStyle(path, uris[i]), kCases[i].face);
  }
  auto face = Face("Times New Roman");
  const fonts::FontMetrics& m = face->metrics();
  const double s = static_cast<double>(em) / m.unitsPerEm;
  const GlyphBox h = BoxOf(*face, U'H');
  // x0 plus the rounded H advance is where the first space starts. Adding half of lround(512 * s)
  // moves the sample point into the gap.
  const double gapX = x0 + std::lround(h.advance * s) + std::lround(512 * s) / 2.0;  // inside the spaces
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 600, reader);
    ASSERT_TRUE(page.ok) << page.error;
    // Counts pixels whose red is below 128, across the full page width, in rows [top, bottom).
    auto darkIn = [&](int top, int bottom) {
      int dark = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < page.width; ++x) dark += page.At(x, y).r < 128;
      }
      return dark;
    };
    const int regular = darkIn(400 - em, 400 + 100), bold = darkIn(900 - em, 900 + 100);
    // Bold must be more than 25% darker: with 1000 regular dark pixels, it needs over 1250.
    EXPECT_GT(bold, regular * 5 / 4) << "bold stems are heavier";
    const int base = kCases[3].baseline;
    // Position minus half the thickness, scaled to dots and then subtracted from the baseline,
    // because page y grows downward.
    const double underlineMid = base - (m.underlinePosition - m.underlineThickness / 2.0) * s;
    const double strikeMid = base - (m.strikeoutPosition - m.strikeoutSize / 2.0) * s;
    EXPECT_LT(page.At(static_cast<int>(gapX), static_cast<int>(underlineMid)).r, 100) << "underline across the gap";
    EXPECT_LT(page.At(static_cast<int>(gapX), static_cast<int>(strikeMid)).r, 100) << "strikeout across the gap";
    // Forty dots above the strikeout's middle is still in the gap and must be white. This shows
    // the dark sample below is a thin stroke and not glyph ink.
    EXPECT_GT(page.At(static_cast<int>(gapX), static_cast<int>(strikeMid - 40)).r, 200) << "gap above strikeout";
    // Without those lines the same gap is white.
    EXPECT_GT(page.At(static_cast<int>(gapX), static_cast<int>(400 - (m.strikeoutPosition - m.strikeoutSize / 2.0) * s)).r,
              200);
    // The italic line leans: its ink reaches further right than the regular line's.
    auto rightmost = [&](int top, int bottom) {
      int rightEdge = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < page.width; ++x) {
          if (page.At(x, y).r < 128) rightEdge = std::max(rightEdge, x);
        }
      }
      return rightEdge;
    };
    // Both windows stop at their baseline, so only the letters' bodies are compared. A slanted H
    // reaches further right at its top than an upright one.
    EXPECT_GT(rightmost(1400 - em, 1400), rightmost(400 - em, 400));
  }
}

TEST(TextRender, ImageThroughGdiplusLandsInItsRectangleAtFortyPercent) {
  GdiplusSession gdiplus;
  testsupport::TempDir dir;
  const std::string bmp = dir.File("blue.bmp");
  // A 16 by 8 pure blue bitmap, stretched below to 800 by 500 dots at (400, 300).
  texttest::WriteSolidBmp(bmp, 16, 8, 0, 0, 255);
  const std::string path = dir.File("image.xps");
  {
    XpsJob job(path);
    ASSERT_GT(StartPage(job.dc()), 0);
    GpGraphics* g = nullptr;
    GpImage* image = nullptr;
    GpImageAttributes* attributes = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(job.dc(), &g), Ok);
    GdipSetPageUnit(g, UnitPixel);
    const std::u16string wide(bmp.begin(), bmp.end());
    ASSERT_EQ(GdipLoadImageFromFile(wide.c_str(), &image), Ok);
    ColorMatrix cm{};
    // An identity 5 by 5 colour matrix with the alpha term scaled to 0.4, so colour stays and
    // opacity drops to 40 percent.
    for (int i = 0; i < 5; ++i) cm.m[i][i] = 1;
    cm.m[3][3] = 0.4f;
    GdipCreateImageAttributes(&attributes);
    GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &cm, nullptr, ColorMatrixFlagsDefault);
    // The source rectangle is the whole 16 by 8 image. The destination ends at right 1200 and
    // bottom 800.
    ASSERT_EQ(GdipDrawImageRectRect(g, image, 400, 300, 800, 500, 0, 0, 16, 8, UnitPixel, attributes, nullptr, nullptr),
              Ok);
    GdipDisposeImageAttributes(attributes);
    GdipDisposeImage(image);
    GdipDeleteGraphics(g);
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 600, reader);
    ASSERT_TRUE(page.ok) << page.error;
    // Blue at 40 percent over white gives 255 * 0.6 = 153 in red and green, with blue 255. (800,
    // 550) is the rectangle's centre.
    EXPECT_TRUE(testsupport::Near(page.At(800, 550), Rgb(153, 153, 255), 4)) << page.At(800, 550);
    const testsupport::PixelRect ink = page.InkBounds(40);
    ExpectNear(ink.left, 400, 2, "left");
    ExpectNear(ink.top, 300, 2, "top");
    ExpectNear(ink.right, 1200, 2, "right");
    ExpectNear(ink.bottom, 800, 2, "bottom");
  }
}

TEST(TextRender, HostileTextGivesValidMarkupAndDrawsTheLetters) {
  testsupport::TempDir dir;
  const std::string path = dir.File("hostile.xps");
  // Mixes XML markup characters, a control byte and multi-byte sequences in one run.
  const std::string text = "{<&\"\x01 caf\xC3\xA9 \xFF stra\xC3\x9F\x65 \xCE\xA9";
  {
    XpsJob job(path);
    ASSERT_GT(StartPage(job.dc()), 0);
    ASSERT_TRUE(DrawGdiText(job.dc(), MakeFont("Arial", -200), RGB(0, 0, 0), TA_LEFT | TA_TOP, 100, 100, text));
    ASSERT_GT(EndPage(job.dc()), 0);
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  const std::string markup = testsupport::ReadXpsPart(path, "/Documents/1/Pages/1.fpage");
  // In the expected UnicodeString, the leading brace is escaped with "{}", as XPS requires for a
  // string that starts with "{". Markup characters become entities, the control byte is gone, and
  // the stray byte becomes the replacement character.
  EXPECT_NE(markup.find("UnicodeString=\"{}{&lt;&amp;&quot; caf\xC3\xA9 \xEF\xBF\xBD stra\xC3\x9F\x65 \xCE\xA9\""),
            std::string::npos)
      << markup;
  // The letters have real glyphs: no index in the run is .notdef except the replacement character's.
  std::smatch indices;
  ASSERT_TRUE(std::regex_search(markup, indices, std::regex("Indices=\"([^\"]+)\"")));
  auto face = Face("Arial");
  for (char32_t c : {U'\u00E9', U'\u00DF', U'\u03A9'}) {
    const std::string glyph = std::to_string(face->GlyphIndex(c));
    EXPECT_NE(face->GlyphIndex(c), 0);
    // Indices lists index,advance pairs joined by ";", so ";N," matches N as a whole index and not
    // as part of a longer number.
    EXPECT_NE(indices[1].str().find(";" + glyph + ","), std::string::npos) << glyph;
  }
  for (XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    // At 150 dpi only the presence of ink is checked, not its position.
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 150, reader);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_FALSE(page.InkBounds(127).Empty());
  }
}

TEST(TextRender, OneFontPartPerDocumentHoweverManyPages) {
  testsupport::TempDir dir;
  const std::string path = dir.File("hundred.xps");
  {
    XpsJob job(path);
    for (int i = 1; i <= 100; ++i) {
      ASSERT_GT(StartPage(job.dc()), 0);
      const std::string line = "Watermark page " + std::to_string(i);
      ASSERT_TRUE(DrawGdiText(job.dc(), MakeFont("Arial", -100), RGB(0, 0, 0), TA_LEFT | TA_TOP, 100, 100, line));
      ASSERT_GT(EndPage(job.dc()), 0);
    }
    ASSERT_TRUE(job.Finish());
  }
  EXPECT_TRUE(testsupport::CheckXps(path));
  std::vector<testsupport::XpsPart> parts;
  std::string error;
  ASSERT_TRUE(testsupport::ReadXpsParts(path, &parts, &error)) << error;
  int fonts = 0;
  size_t fontBytes = 0;
  for (const auto& part : parts) {
    if (part.name.size() > 6 && part.name.substr(part.name.size() - 6) == ".odttf") {
      ++fonts;
      fontBytes = part.bytes.size();
      // Part names from ReadXpsParts are used without a leading slash, so one is added to form the
      // part URI.
      EXPECT_FALSE(EmbeddedStyle(path, "/" + part.name).empty());
    }
  }
  EXPECT_EQ(fonts, 1);
  // A part under a quarter of Arial's file size shows the embedded font is cut down to the glyphs
  // used.
  EXPECT_LT(fontBytes, Face("Arial")->fileBytes().size() / 4) << "a subset, not the whole font";
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  // std::ios::ate opens the file at its end, so tellg gives its size.
  EXPECT_LT(static_cast<long>(file.tellg()), 400000L);
}

}  // namespace
