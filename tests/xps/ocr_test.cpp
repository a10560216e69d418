// Searchable pages: the recognised words of a page picture laid over it as invisible text. Checked by what
// MuPDF extracts from the package, by both readers' pixels (a page with its text layer draws exactly as the
// same page without), by the package checker and the schemas; the parts that need no recogniser by tables.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fonts/font_match.h"
#include "imaging/decoders.h"
#include "tests/gdi/test_dibs.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "xps/byte_sink.h"
#include "xps/ocr_languages.h"
#include "xps/ocr_queue.h"
#include "xps/ocr_text_layer.h"
#include "xps/png_encoder.h"
#include "xps/xps_driver.h"

namespace {

// The matching error is discarded, so callers check the returned face for null.
std::shared_ptr<const fonts::FontFace> SansFace() {
  std::string error;
  return fonts::MatchFont(fonts::FontRequest{"Arial", 400, false}, error).face;
}

// An 8-bit grey page at 300 dpi, black 14-point Liberation Sans text on white, one line per entry.
imaging::Dib TextPicture(const std::vector<std::string>& lines, int width, int height) {
  imaging::Dib dib = gditest::MakeDib(8, width, height, {}, [](int, int) { return 255u; });
  // MakeDib fills every index with 255, and this palette makes index i the grey i, so index 255 is
  // white and a lower index is darker.
  for (int i = 0; i < 256; ++i) dib.palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  FT_Library library;
  FT_Face face;
  // If FreeType cannot start, or the face cannot be opened, the picture stays blank white.
  if (FT_Init_FreeType(&library) != 0) return dib;
  if (FT_New_Face(library, SansFace()->path().c_str(), 0, &face) == 0) {
    // FreeType takes the size in 26.6 fixed point, so 14 * 64 is 14 points. At 300 dpi the em is
    // about 58 pixels, and lines sit 90 pixels apart below a first baseline at 100.
    FT_Set_Char_Size(face, 0, 14 * 64, 300, 300);
    int baseline = 100;
    for (const std::string& line : lines) {
      int pen = 60;
      for (unsigned char c : line) {
        // A character that fails to load is skipped without moving the pen.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = pen + face->glyph->bitmap_left + static_cast<int>(col);
            const int y = baseline - face->glyph->bitmap_top + static_cast<int>(row);
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            uint8_t& pixel = dib.TopRow(y)[x];
            // Coverage becomes darkness, so coverage 200 gives grey 55, and the minimum keeps the
            // darker value where glyph boxes overlap.
            pixel = static_cast<uint8_t>(std::min<int>(pixel, 255 - bitmap.buffer[row * bitmap.pitch + col]));
          }
        }
        // advance.x is 26.6 fixed point, and the shift drops the fraction.
        pen += static_cast<int>(face->glyph->advance.x >> 6);
      }
      baseline += 90;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return dib;
}

const std::vector<std::string> kLines = {"Searchable scans keep every word", "where the picture shows it"};
constexpr int kPictureWidth = 1500, kPictureHeight = 300;  // 5 x 1 inches at 300 dpi

class StringSink : public xps::ByteSink {
public:
  bool Write(const uint8_t* data, size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// The two ways the driver can receive the picture: as a decoded DIB or as encoded PNG bytes.
enum class Drawn { Decoded, PassedThroughPng };

// Prints the picture on a 600-dpi page of its own size, through a driver with these OCR languages.
bool PrintPicture(const std::string& path, const std::string& languages, Drawn drawn, const imaging::Dib& picture) {
  xps::XpsDriver driver(languages);
  // 1500 pixels at 300 dpi are 5 inches, which at 600 dpi are 3000 dots, so the page is the
  // picture's physical size.
  gdi::PageSetup page{kPictureWidth * 2, kPictureHeight * 2, 600, 600};
  gdi::ImageDraw draw;
  // The matrix maps the unit square onto the whole page, so the picture fills it.
  draw.deviceMatrix = gdi::Matrix{kPictureWidth * 2.0, 0, 0, kPictureHeight * 2.0, 0, 0};
  // png and encoded are declared outside the branch because encoded.bytes and draw.encoded point
  // into them until Draw has run.
  StringSink png;
  gdi::EncodedImage encoded;
  if (drawn == Drawn::Decoded) {
    draw.dib = &picture;
  } else {
    std::string error;
    if (!xps::EncodePng(picture, png, &error)) return false;
    encoded.encoding = gdi::ImageEncoding::Png;
    encoded.width = picture.Width();
    encoded.height = picture.Height();
    encoded.bytes = {reinterpret_cast<const uint8_t*>(png.bytes.data()), png.bytes.size()};
    draw.encoded = &encoded;
  }
  // The calls must come in this order, and && stops at the first one that fails.
  return driver.StartDoc("ocr test", path).ok() && driver.StartPage(page).ok() && driver.Draw(draw).ok() &&
         driver.EndPage().ok() && driver.EndDoc().ok();
}

std::string ExtractedText(const std::string& xps) {
  // mutool draw -F txt writes the page's extracted text to standard output, which -o - selects.
  testsupport::ProcessResult text = testsupport::RunProcess({"mutool", "draw", "-F", "txt", "-o", "-", xps});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  return text.out;
}

// Whether the words of `expected` appear in `text` in that order.
bool WordsInOrder(const std::string& text, const std::vector<std::string>& expected) {
  std::istringstream found(text);
  std::string word;
  std::vector<std::string> words;
  while (found >> word) words.push_back(word);
  // Each expected word is searched for from just after the previous match, so other words may come
  // between but order is kept: expected "a b" is found in "a x b" but not in "b a".
  size_t at = 0;
  for (const std::string& line : expected) {
    std::istringstream wanted(line);
    while (wanted >> word) {
      auto it = std::find(words.begin() + static_cast<long>(at), words.end(), word);
      if (it == words.end()) return false;
      at = static_cast<size_t>(it - words.begin()) + 1;
    }
  }
  return true;
}

TEST(OcrPages, WordsAreFoundInOrderAndThePageLooksTheSame) {
  const imaging::Dib picture = TextPicture(kLines, kPictureWidth, kPictureHeight);
  testsupport::TempDir dir;
  for (Drawn drawn : {Drawn::Decoded, Drawn::PassedThroughPng}) {
    SCOPED_TRACE(drawn == Drawn::Decoded ? "decoded" : "passed-through PNG");
    const std::string plain = dir.File("plain.xps"), searchable = dir.File("searchable.xps");
    // An empty language list prints the same picture without recognition, the baseline for both
    // text and pixels.
    ASSERT_TRUE(PrintPicture(plain, "", drawn, picture));
    ASSERT_TRUE(PrintPicture(searchable, "eng", drawn, picture));
    EXPECT_TRUE(testsupport::CheckXps(searchable));
    EXPECT_TRUE(WordsInOrder(ExtractedText(searchable), kLines)) << ExtractedText(searchable);
    EXPECT_EQ(ExtractedText(plain).find("Searchable"), std::string::npos);
    // The recognised text is drawn with a fully transparent fill, which is why the pixels below
    // must not change.
    EXPECT_NE(testsupport::ReadXpsPart(searchable, "/Documents/1/Pages/1.fpage").find("Fill=\"#00000000\""),
              std::string::npos);
    for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
      SCOPED_TRACE(testsupport::ReaderName(reader));
      testsupport::RenderedPage before = testsupport::RenderXpsPage(plain, 1, 96, reader);
      testsupport::RenderedPage after = testsupport::RenderXpsPage(searchable, 1, 96, reader);
      ASSERT_TRUE(before.ok && after.ok) << before.error << after.error;
      EXPECT_TRUE(before.rgb == after.rgb) << "the text layer changed the page's pixels";
    }
  }
}

TEST(OcrPages, APageWithoutTextOrWithoutRecognitionIsWrittenAsWithoutOcr) {
  // A white picture: one white palette entry, with every pixel at index 0.
  const imaging::Dib blank = gditest::MakeDib(8, 400, 200, {0xFFFFFF}, [](int, int) { return 0u; });
  const imaging::Dib text = TextPicture(kLines, kPictureWidth, kPictureHeight);
  // languages | picture | a notice on standard error
  const struct {
    const char* languages;
    const imaging::Dib* picture;
    bool told;
  } kCases[] = {
      {"eng", &blank, false},
      {"zzz", &text, true},  // no such language: the recogniser cannot start
  };
  testsupport::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languages);
    const std::string plain = dir.File("plain.xps"), searchable = dir.File("searchable.xps");
    ASSERT_TRUE(PrintPicture(plain, "", Drawn::Decoded, *c.picture));
    // Notices go to standard error and are captured here: one is expected when the recogniser
    // cannot start, and none for a blank page.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(PrintPicture(searchable, c.languages, Drawn::Decoded, *c.picture));
    const std::string told = testing::internal::GetCapturedStderr();
    // Recognition that finds no words, or cannot start, leaves the page markup byte for byte as it
    // is without OCR.
    EXPECT_EQ(testsupport::ReadXpsPart(plain, "/Documents/1/Pages/1.fpage"),
              testsupport::ReadXpsPart(searchable, "/Documents/1/Pages/1.fpage"));
    EXPECT_EQ(told.empty(), !c.told) << told;
    EXPECT_LE(std::count(told.begin(), told.end(), '\n'), 1) << told;
  }
}

TEST(OcrTextLayer, EachWordSpansItsBoxOnItsLinesBaseline) {
  auto face = SansFace();
  ASSERT_TRUE(face);
  xps::OcrPage page;
  xps::OcrLine line;
  line.box = {100, 200, 900, 260};
  line.baselineY0 = 250;
  line.baselineSlope = 0.01;  // skewed: each word sits on the baseline where it stands
  // The baseline at x is baselineY0 + baselineSlope * x, so Hello at 100 sits on 251 and wide at
  // 500 on 255. Widths are the box widths, 300 and 400, and the line box is 60 tall.
  line.words = {{"Hello", {100, 205, 400, 255}}, {"wide", {500, 200, 900, 250}}};
  page.lines = {line};
  // Picture pixels to dots: scale by 2, then shift by (10, 20).
  const gdi::Matrix toDots{2, 0, 0, 2, 10, 20};
  const std::vector<gdi::GlyphRun> runs = xps::MakeOcrGlyphRuns(page, toDots, *face);
  ASSERT_EQ(runs.size(), 2u);
  const double cell = static_cast<double>(face->metrics().CellHeight()) / face->metrics().unitsPerEm;
  // word | left | baseline | width
  const struct {
    const char* text;
    double left, baseline, width;
  } kWords[] = {{"Hello", 100, 251, 300}, {"wide", 500, 255, 400}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kWords[i].text);
    const gdi::GlyphRun& run = runs[i];
    EXPECT_EQ(run.text, kWords[i].text);
    EXPECT_EQ(run.argb, 0x00000000u);
    EXPECT_DOUBLE_EQ(run.origin.x, kWords[i].left);
    EXPECT_DOUBLE_EQ(run.origin.y, kWords[i].baseline);
    // cell is the font's cell height per unit of em size, so emSize * cell is the height of a line
    // of glyphs, here 260 - 200.
    EXPECT_NEAR(run.emSize * cell, 60, 1e-9);  // the cell is as tall as the line
    ASSERT_EQ(run.glyphIndices.size(), run.text.size());
    // Glyph 0 is the font's missing-glyph slot, so a word must not map to it entirely.
    EXPECT_NE(std::count(run.glyphIndices.begin(), run.glyphIndices.end(), 0), static_cast<long>(run.text.size()));
    // The glyphs keep the font's own advances; the matrix stretches them over the box, left edge in place.
    double sum = 0;
    for (double advance : run.advances) sum += advance;
    const gdi::Matrix& m = run.deviceMatrix;
    // Hello's left edge 100 goes to 100 * 2 + 10 = 210, and its right edge, origin plus the summed
    // advances, goes to 400 * 2 + 10 = 810; the horizontal scale absorbs any difference between
    // the font's width and the box width.
    EXPECT_NEAR(run.origin.x * m.m11 + m.dx, kWords[i].left * 2 + 10, 1e-9);
    EXPECT_NEAR((run.origin.x + sum) * m.m11 + m.dx, (kWords[i].left + kWords[i].width) * 2 + 10, 1e-9);
    EXPECT_EQ(m.m22, 2);
    EXPECT_EQ(m.dy, 20);
  }
  // The picture spans 3000 x 1200 dots, flipped vertically, and has 1500 x 600 pixels, so each
  // pixel is 2 dots across and -2 down; dy stays 1300.
  const gdi::Matrix placed = xps::PixelsToDots(gdi::Matrix{3000, 0, 0, -1200, 5, 1300}, 1500, 600);
  EXPECT_EQ(placed.m11, 2);
  EXPECT_EQ(placed.m22, -2);
  EXPECT_EQ(placed.dy, 1300);
}

TEST(OcrQueue, GreyPixelsOfEveryDepth) {
  // depth | palette | pixel | grey
  const struct {
    int bits;
    std::vector<uint32_t> palette;
    uint32_t pixel;
    uint8_t grey;
  } kCases[] = {
      {1, {0x000000, 0xFFFFFF}, 1, 255},
      {4, {0x000000, 0xFF0000}, 1, 76},
      {8, {0x000000, 0x00FF00}, 1, 150},
      {24, {}, 0x0000FF, 29},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bits);
    // Only pixel (2, 1), the last of six in row order, is set; the rest are 0, which is black in
    // every palette here.
    const imaging::Dib dib = gditest::MakeDib(c.bits, 3, 2, c.palette, [&](int x, int y) { return x == 2 && y == 1 ? c.pixel : 0u; });
    const std::vector<uint8_t> grey = xps::GreyPixels(dib);
    ASSERT_EQ(grey.size(), 6u);
    // Greys follow weights of about 0.299, 0.587 and 0.114: full red gives 76, full green 150,
    // full blue 29, and white 255.
    EXPECT_EQ(grey[5], c.grey);
    EXPECT_EQ(grey[0], 0);
  }
}

TEST(OcrLanguages, ListsAreSplitCheckedAndNamedByTheirPackage) {
  // list | names, or none when refused
  const struct {
    const char* list;
    std::vector<std::string> names;
  } kCases[] = {
      {"eng", {"eng"}}, {"eng+deu", {"eng", "deu"}}, {"chi_sim", {"chi_sim"}}, {"", {}}, {"eng+", {}},
      {"+eng", {}},     {"../eng", {}},              {"en g", {}},           {"eng;rm", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    // Names are joined by '+'. An empty list, an empty name, a path, a blank or a semicolon is
    // refused.
    auto names = xps::SplitOcrLanguages(c.list);
    EXPECT_EQ(names.has_value(), !c.names.empty());
    if (names) {
      EXPECT_EQ(*names, c.names);
    }
  }
  // A list made of one 64-letter name is refused.
  EXPECT_FALSE(xps::SplitOcrLanguages(std::string(64, 'a')));
  // A package is named after its language, with '_' turned into '-'.
  EXPECT_EQ(xps::OcrLanguagePackage("chi_sim"), "tesseract-ocr-chi-sim");
  EXPECT_EQ(xps::OcrLanguagePackage("deu"), "tesseract-ocr-deu");

  testsupport::TempDir data;
  // A one-byte file named eng.traineddata is enough for eng to count as present.
  std::ofstream(data.File("eng.traineddata")) << "x";
  EXPECT_EQ(xps::MissingOcrLanguage({"eng"}, data.path()), std::nullopt);
  // The first listed language without such a file is reported, so deu comes ahead of fra.
  EXPECT_EQ(xps::MissingOcrLanguage({"eng", "deu", "fra"}, data.path()), "deu");
}

}  // namespace
