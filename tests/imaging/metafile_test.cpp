/*
 * Tests imaging::DecodeMetafile on metafiles built in memory with the fixtures and on an optional
 * shared corpus, by decoding into a Dib and sampling pixels. Files come from WmfBuilder or
 * EmfBuilder, pass through the Decode helper, and are probed with PixelAt or CountDark against
 * white, red, blue and dark text. The size tests check PlaceableExtentToPixels and
 * LimitPictureSize directly and through decoded files; others damage headers or records and expect
 * either a refused load with the outputs untouched, or a load that skips or stops at the bad
 * record. Each test builds its own files, so none depends on another's state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/metafile/header.h"
#include "metafile_fixtures.h"

namespace {

using metafile_fixtures::EmfBuilder;
using metafile_fixtures::WmfBuilder;

constexpr uint32_t kRed = 0x0000FF;   // COLORREF 0x00BBGGRR
constexpr uint32_t kBlue = 0xFF0000;

struct Rgb {
  int r, g, b;
};

// Reads the row TopRow gives for y, three bytes per pixel in blue, green, red order, so p[2] is
// red; there is no bounds check, so x and y must lie inside the picture.
Rgb PixelAt(const imaging::Dib& dib, int x, int y) {
  const uint8_t* p = dib.TopRow(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

bool Decode(const std::vector<uint8_t>& file, imaging::FrameInfo& info, imaging::Dib& dib) {
  return imaging::DecodeMetafile(file.data(), file.size(), info, dib);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte; a path that fails to open yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Counts pixels whose three channels are all below 128 in the half-open box x0..x1 by y0..y1.
size_t CountDark(const imaging::Dib& dib, int x0, int y0, int x1, int y1) {
  size_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb c = PixelAt(dib, x, y);
      if (c.r < 128 && c.g < 128 && c.b < 128) ++n;
    }
  return n;
}

// The hand-made picture, 200 x 200 pixels: a red rectangle (10,10)-(90,70), a blue ellipse in (110,10)-(190,90)
// and a line of black text from (10,120), drawn without outlines.
std::vector<uint8_t> PictureWmf() {
  WmfBuilder b;
  // The corner and side probes below rely on the fills having no outline around them.
  b.CreatePen(5, 0, 0).Select(0);  // PS_NULL: the shapes have no outline
  b.CreateSolidBrush(kRed).Select(1).Rectangle(10, 10, 90, 70);
  b.CreateSolidBrush(kBlue).Select(2).Ellipse(110, 10, 190, 90);
  b.Record(0x0102, {1});  // SETBKMODE TRANSPARENT
  b.Record(0x012E, {0});  // SETTEXTALIGN TA_TOP | TA_LEFT
  b.CreateFont(-24, "Arial").Select(3).TextOut(10, 120, "Tessaly");
  // At 96 units per inch one unit is one pixel, so the 200 x 200 units decode to 200 x 200 pixels.
  return b.Build(0, 0, 200, 200, 96);
}

std::vector<uint8_t> PictureEmf() {
  EmfBuilder b;
  // The same picture at the same coordinates, since EmfBuilder::Build uses 96 reference pixels per
  // inch; the brushes take explicit indexes 1 and 2.
  b.Select(0x80000008);  // NULL_PEN
  b.CreateSolidBrush(1, kRed).Select(1).Rectangle(10, 10, 90, 70);
  b.CreateSolidBrush(2, kBlue).Select(2).Ellipse(110, 10, 190, 90);
  b.Record(18, {1});  // SETBKMODE TRANSPARENT
  b.Record(22, {0});  // SETTEXTALIGN
  b.CreateFont(3, -24, u"Arial").Select(3).TextOut(10, 120, u"Tessaly");
  return b.Build(0, 0, 200, 200);
}

TEST(MetafileDecode, HandMadePictureHasItsShapesColoursAndText) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case kCases[] = {{"placeable wmf", PictureWmf()}, {"emf", PictureEmf()}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    imaging::FrameInfo info;
    imaging::Dib dib;
    ASSERT_TRUE(Decode(c.file, info, dib));
    ASSERT_EQ(dib.Width(), 200);
    ASSERT_EQ(dib.Height(), 200);
    EXPECT_EQ(dib.BitCount(), 24);
    EXPECT_EQ(dib.header.biCompression, BI_RGB);
    struct Point {
      const char* what;
      int x, y;
      Rgb expected;
    };
    // The point at 112,12 lies in the ellipse's bounding box but outside the curve, and 113,50
    // lies three pixels inside its left edge at mid height.
    const Point kPoints[] = {
        {"rectangle centre", 50, 40, {255, 0, 0}},   {"rectangle corner", 12, 12, {255, 0, 0}},
        {"ellipse centre", 150, 50, {0, 0, 255}},    {"ellipse side", 113, 50, {0, 0, 255}},
        {"outside ellipse corner", 112, 12, {255, 255, 255}}, {"between shapes", 100, 40, {255, 255, 255}},
        {"below everything", 150, 190, {255, 255, 255}},      {"left of rectangle", 5, 40, {255, 255, 255}},
    };
    for (const Point& p : kPoints) {
      SCOPED_TRACE(p.what);
      Rgb got = PixelAt(dib, p.x, p.y);
      EXPECT_EQ(got.r, p.expected.r);
      EXPECT_EQ(got.g, p.expected.g);
      EXPECT_EQ(got.b, p.expected.b);
    }
    // The text's box holds many dark pixels; the band under it holds none.
    EXPECT_GT(CountDark(dib, 10, 120, 130, 150), 150u);
    EXPECT_EQ(CountDark(dib, 0, 155, 200, 200), 0u);
    EXPECT_EQ(CountDark(dib, 0, 95, 200, 118), 0u);
    // Frame count and resolution are not the metafile's to change.
    EXPECT_EQ(info.frameCount, 0);
    EXPECT_EQ(info.dpiX, 96);
    EXPECT_EQ(info.dpiY, 96);
  }
}

TEST(MetafileDecode, KeepsFrameInfoItWasGiven) {
  imaging::FrameInfo info;
  // Every field holds a value a fresh FrameInfo would not, so a write to any of them shows.
  info.selectedFrame = 2;
  info.frameCount = 7;
  info.dpiX = 200;
  info.dpiY = 300;
  imaging::Dib dib;
  ASSERT_TRUE(Decode(PictureWmf(), info, dib));
  EXPECT_EQ(info.selectedFrame, 2);
  EXPECT_EQ(info.frameCount, 7);
  EXPECT_EQ(info.dpiX, 200);
  EXPECT_EQ(info.dpiY, 300);
}

TEST(MetafileSize, PlaceableRuleAndPixelLimit) {
  // Columns: name, width and height in units (or pixels for the limit alone), units per inch (0: apply the
  // limit only), expected pixel width and height.
  struct Case {
    const char* name;
    int64_t width, height, unitsPerInch;
    int64_t expectedWidth, expectedHeight;
  };
  // At a given units per inch the size is round(units * 96 / unitsPerInch): 1369 * 96 / 1200 =
  // 109.52 gives 110. The limit keeps the aspect ratio with 4000 as the largest side, so 9600 x
  // 1920 becomes 4000 x 800 and 9000 x 12000 becomes 3000 x 4000, and the sliver's 20 * 4000 /
  // 100000 = 0.8 is expected to round down to 0.
  const Case kCases[] = {
      {"8000 x 2000 at 1000 per inch stays within the limit", 8000, 2000, 1000, 768, 192},
      {"rounds half up", 1369, 1369, 1200, 110, 110},
      {"96 per inch is one pixel a unit", 222, 41, 96, 222, 41},
      {"2540 per inch", 27940, 21590, 2540, 1056, 816},
      {"wide picture hits the limit", 9600, 1920, 0, 4000, 800},
      {"tall picture hits the limit", 1920, 9600, 0, 800, 4000},
      {"both limits in turn", 9000, 12000, 0, 3000, 4000},
      {"exactly 4000 is kept", 4000, 4000, 0, 4000, 4000},
      {"a sliver becomes zero high", 100000, 20, 0, 4000, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int64_t w = c.width, h = c.height;
    // Rows with 0 units per inch skip the conversion, so their width and height are already
    // pixels.
    if (c.unitsPerInch != 0) {
      w = imaging::metafile::PlaceableExtentToPixels(w, c.unitsPerInch);
      h = imaging::metafile::PlaceableExtentToPixels(h, c.unitsPerInch);
    }
    imaging::metafile::LimitPictureSize(w, h);
    EXPECT_EQ(w, c.expectedWidth);
    EXPECT_EQ(h, c.expectedHeight);
  }
}

TEST(MetafileSize, DecodedPictureHasTheRuleSize) {
  WmfBuilder wmf;
  // The rectangles are far larger than any of the bounds below, so they cover each picture
  // whatever its size.
  wmf.CreateSolidBrush(kRed).Select(0).Rectangle(0, 0, 30000, 30000);
  EmfBuilder emf;
  emf.CreateSolidBrush(1, kRed).Select(1).Rectangle(0, 0, 100000, 100000);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int width, height;
  };
  // Bounds -4008..4008 by -3378..3378 are 8016 x 6756 units, 769.5 x 648.6 pixels at 1000 per
  // inch, rounded to 770 x 649; at 100 per inch 8000 x 2000 units are 7680 x 1920 pixels, limited
  // to 4000 x 1000. EMF bounds are already pixels, so -256..1369 gives 1625.
  const Case kCases[] = {
      {"wmf 8000 x 2000 at 1000 per inch", wmf.Build(0, 0, 8000, 2000, 1000), 768, 192},
      {"wmf with a negative origin", wmf.Build(-4008, -3378, 4008, 3378, 1000), 770, 649},
      {"wmf over the limit: 7680 x 1920", wmf.Build(0, 0, 8000, 2000, 100), 4000, 1000},
      {"wmf taller than the limit", wmf.Build(0, 0, 2000, 8000, 100), 1000, 4000},
      {"emf bounds 9600 x 1920", emf.Build(0, 0, 9600, 1920), 4000, 800},
      {"emf bounds with an offset", emf.Build(-256, -256, 1369, 1369), 1625, 1625},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    imaging::FrameInfo info;
    imaging::Dib dib;
    ASSERT_TRUE(Decode(c.file, info, dib));
    EXPECT_EQ(dib.Width(), c.width);
    EXPECT_EQ(dib.Height(), c.height);
    // The red rectangle covers the picture, so scaling reached every corner.
    Rgb corner = PixelAt(dib, dib.Width() - 2, dib.Height() - 2);
    EXPECT_EQ(corner.r, 255);
    EXPECT_EQ(corner.g, 0);
  }
}

// Each row damages a valid file; every one must be refused without touching the output.
TEST(MetafileDecode, RefusesWhatIsNotAPlaceableWmfOrAWholeEmf) {
  const std::vector<uint8_t> wmf = PictureWmf();
  const std::vector<uint8_t> emf = PictureEmf();
  // Copies the file and overwrites bytes from offset at; each row keeps its offsets inside the
  // file.
  auto patched = [](std::vector<uint8_t> file, size_t at, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) file[at + i] = bytes[i];
    return file;
  };
  auto cut = [](std::vector<uint8_t> file, size_t size) {
    file.resize(size);
    return file;
  };
  WmfBuilder picture;
  picture.CreateSolidBrush(kRed).Select(0).Rectangle(0, 0, 100, 100);
  // The same picture with only units per inch varying, so the range check is tested on its own.
  auto withInch = [&](int inch) { return picture.Build(0, 0, 100, 100, inch); };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Offsets in the built files: 0 is the placeable key, 20 the checksum's low byte, 16 the EMF
  // header's right bound, 40 its signature, and 92 the size field of the first record after the
  // 88-byte header. The wrong key differs from the real one only in its last byte, "four bytes" is
  // the real key with nothing after it, and the EMF cut by four bytes loses the end of EMR_EOF.
  const Case kCases[] = {
      {"wmf without the placeable header", picture.BuildWithoutPlaceableHeader()},
      {"wrong key", patched(wmf, 0, {0xD7, 0xCD, 0xC6, 0x9B})},
      {"bad checksum", patched(wmf, 20, {static_cast<uint8_t>(wmf[20] ^ 1)})},
      {"0 units per inch", withInch(0)},
      {"2541 units per inch", withInch(2541)},
      {"empty bounding box", picture.Build(10, 10, 10, 50, 96)},
      {"reversed bounding box", picture.Build(100, 0, 0, 100, 96)},
      {"placeable header alone", cut(wmf, 22)},
      {"emf cut inside its header", cut(emf, 60)},
      {"emf cut after its header", cut(emf, 100)},
      {"emf cut before its end record", cut(emf, emf.size() - 4)},
      {"emf without its signature", patched(emf, 40, {'E', 'M', 'F', ' '})},
      {"emf whose record runs past the end", patched(emf, 92, {0xF0, 0xFF, 0, 0})},
      {"emf with empty bounds", patched(emf, 16, {0, 0, 0, 0})},
      {"empty file", {}},
      {"four bytes", {0xD7, 0xCD, 0xC6, 0x9A}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    imaging::FrameInfo info;
    // Values set before the call; the checks below require that a refused load writes none of info
    // or dib.
    info.frameCount = 3;
    imaging::Dib dib;
    dib.header.biWidth = 5;
    EXPECT_FALSE(imaging::DecodeMetafile(c.file.data(), c.file.size(), info, dib));
    EXPECT_EQ(dib.header.biWidth, 5);
    EXPECT_TRUE(dib.bits.empty());
    EXPECT_EQ(info.frameCount, 3);
  }
  // The limits of the units-per-inch range are accepted.
  for (int inch : {1, 2540}) {
    SCOPED_TRACE(inch);
    imaging::FrameInfo info;
    imaging::Dib dib;
    EXPECT_TRUE(Decode(withInch(inch), info, dib));
  }
}

// Records a hostile or careless writer could put in a file. Each is played between a red background and a
// blue square; the load must succeed, the bad record must be skipped, and the blue square still drawn.
TEST(MetafileDecode, SkipsUnknownAndMalformedRecords) {
  struct Case {
    const char* name;
    std::function<void(WmfBuilder&)> add;
  };
  // Each lambda only appends records whose words claim sizes, counts or slots the record does not
  // back, such as 30000 points in a five-word record or 3000 saves in a row.
  const Case kCases[] = {
      {"unknown function", [](WmfBuilder& b) { b.Record(0x7777, {1, 2, 3}); }},
      {"escape", [](WmfBuilder& b) { b.Record(0x0626, {15, 4, 0x4241, 0x4443}); }},
      {"polygon claiming more points than it holds", [](WmfBuilder& b) { b.Record(0x0324, {30000, 1, 2, 3, 4}); }},
      {"polypolygon counts beyond the record",
       [](WmfBuilder& b) { b.Record(0x0538, {2, 30000, 30000, 1, 1, 2, 2}); }},
      {"text longer than the record", [](WmfBuilder& b) { b.Record(0x0521, {5000, 0x4141}); }},
      {"exttextout with a negative count", [](WmfBuilder& b) { b.Record(0x0A32, {0, 0, -5, 0}); }},
      {"select of an empty slot", [](WmfBuilder& b) { b.Select(900); }},
      {"delete of a slot past the table", [](WmfBuilder& b) { b.Record(0x01F0, {60000}); }},
      {"restore without save", [](WmfBuilder& b) { b.Record(0x0127, {-20}); }},
      {"deep saves", [](WmfBuilder& b) { for (int i = 0; i < 3000; ++i) b.Record(0x001E, {}); }},
      {"zero window extent", [](WmfBuilder& b) { b.Record(0x020C, {0, 0}); }},
      {"dib blit with a huge header size",
       [](WmfBuilder& b) { b.Record(0x0940, {0x20, 0xCC, 0, 0, 10, 10, 0, 0, 0xFFFF, 0x7FFF, 1, 0}); }},
      {"dib blit of 2000 x 2000 pixels in a few bytes",
       [](WmfBuilder& b) {
         // The record holds 32 words while its bitmap claims 2000 x 2000 pixels.
         b.Record(0x0940, {0x20, 0xCC, 0, 0, 10, 10, 0, 0, 40, 0, 2000, 0, 2000, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0});
       }},
      {"dib blit of 30000 x 30000 pixels in a few bytes",
       [](WmfBuilder& b) {
         b.Record(0x0940, {0x20, 0xCC, 0, 0, 10, 10, 0, 0, 40, 0, 30000, 0, 30000, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0});
       }},
      {"region with scans past the record",
       [](WmfBuilder& b) {
         // The red brush holds slot 0, so the delete of slot 1 acts on whatever the damaged region
         // left there.
         b.Record(0x06FF, {0, 6, 0, 0, 0, 9000, 0});
         b.Record(0x01F0, {1});
       }},
      {"huge coordinates", [](WmfBuilder& b) { b.Rectangle(-32768, -32768, 32767, 32767); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WmfBuilder b;
    b.CreateSolidBrush(kRed).Select(0).Rectangle(0, 0, 100, 100);
    c.add(b);
    b.CreateSolidBrush(kBlue).Select(1).Rectangle(60, 60, 90, 90);
    // The damaged records may have selected anything; the blue brush is selected again, by its own slot.
    imaging::FrameInfo info;
    imaging::Dib dib;
    // The last argument gives the METAHEADER an object count of 4, so slots such as 900 and 60000
    // lie far past the table.
    std::vector<uint8_t> file = b.Build(0, 0, 100, 100, 96, 4);
    ASSERT_TRUE(Decode(file, info, dib));
    ASSERT_EQ(dib.Width(), 100);
    // 75,75 lies inside the blue square 60..90, drawn after the damaged records.
    Rgb blue = PixelAt(dib, 75, 75);
    EXPECT_EQ(blue.b, 255);
    EXPECT_EQ(blue.r, 0);
  }
}

TEST(MetafileDecode, EndsTheLoadOfAFileThatWouldDrawForever) {
  // Two hundred thousand records each covering the whole picture: playback stops when its work budget is
  // spent and the load still succeeds with what was drawn.
  WmfBuilder b;
  b.CreateSolidBrush(kBlue).Select(0);
  // Each Rectangle record is 7 words, so the file carries 1.4 million words of records.
  for (int i = 0; i < 200000; ++i) b.Rectangle(0, 0, 1000, 1000);
  imaging::FrameInfo info;
  imaging::Dib dib;
  ASSERT_TRUE(Decode(b.Build(0, 0, 1000, 1000, 96), info, dib));
  EXPECT_EQ(dib.Width(), 1000);
  EXPECT_EQ(PixelAt(dib, 500, 500).b, 255);
}

TEST(MetafileDecode, StopsAtTheRecordThatDoesNotFit) {
  // A WMF whose last record claims more words than remain keeps what came before it.
  WmfBuilder b;
  b.CreateSolidBrush(kBlue).Select(0).Rectangle(0, 0, 50, 50);
  std::vector<uint8_t> file = b.Build(0, 0, 50, 50, 96);
  // META_EOF is 3 words, 6 bytes.
  file.resize(file.size() - 6);  // drop META_EOF
  // Words 0xFFFF and 0, a size of 65535, then the function code Rectangle writes, with no
  // parameters after it.
  file.insert(file.end(), {0xFF, 0xFF, 0, 0, 0x1B, 0x04});
  imaging::FrameInfo info;
  imaging::Dib dib;
  ASSERT_TRUE(Decode(file, info, dib));
  // 25,25 lies inside the rectangle drawn before the bad record.
  EXPECT_EQ(PixelAt(dib, 25, 25).b, 255);
}

TEST(MetafileDecode, EmfPathsTransformsAndSixteenBitRecords) {
  EmfBuilder b;
  b.Select(0x80000008);                    // NULL_PEN
  b.CreateSolidBrush(1, kRed).Select(1);
  b.Record(59, {});                        // BEGINPATH
  b.Record(27, {10, 10});                  // MOVETOEX
  // Each 16-bit point packs x in the low half and y in the high half; after the zero bounds and
  // count 3, the path runs from the MOVETOEX point (10,10) through (90,10), (90,50) and (10,50).
  b.Record(89, {0, 0, 0, 0, 3, 90 | (10 << 16), 90 | (50 << 16), 10 | (50 << 16)});  // POLYLINETO16
  b.Record(61, {});                        // CLOSEFIGURE
  b.Record(60, {});                        // ENDPATH
  b.Record(62, {0, 0, 0, 0});              // FILLPATH
  // A world transform moving the next shape by (100, 0).
  const float kMove[6] = {1, 0, 0, 1, 100, 0};
  std::vector<uint8_t> xform;
  for (float f : kMove) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) xform.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  b.RecordBytes(35, xform);  // SETWORLDTRANSFORM
  b.CreateSolidBrush(2, kBlue).Select(2);
  // The same corners as the red path, so after the move of 100 the blue polygon covers 110..190 by
  // 10..50.
  b.Record(86, {0, 0, 0, 0, 4, 10 | (10 << 16), 90 | (10 << 16), 90 | (50 << 16), 10 | (50 << 16)});  // POLYGON16
  imaging::FrameInfo info;
  imaging::Dib dib;
  ASSERT_TRUE(Decode(b.Build(0, 0, 200, 100), info, dib));
  EXPECT_EQ(PixelAt(dib, 50, 30).r, 255);
  EXPECT_EQ(PixelAt(dib, 50, 30).b, 0);
  EXPECT_EQ(PixelAt(dib, 150, 30).b, 255);
  EXPECT_EQ(PixelAt(dib, 150, 30).r, 0);
  // 150,80 lies below both shapes, where green is 255 only if the picture stays white.
  EXPECT_EQ(PixelAt(dib, 150, 80).g, 255);  // white below
}

// A 2 x 2 bitmap (top row red, blue; bottom row green, white) in each supported layout, drawn by
// EMR_STRETCHDIBITS over a 40 x 40 picture: every layout must give the same four quadrants.
TEST(MetafileDecode, EmbeddedBitmapsInEveryLayout) {
  enum Colour { R, B, G, W };
  // Plain 0xRRGGBB values, not COLORREFs; stored little-endian at 24 or 32 bits they give a DIB's
  // blue, green, red byte order.
  const uint32_t kRgb[4] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
  auto le = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Builds the BITMAPINFO and the rows for one layout. pixel(colour) gives the stored value of a pixel.
  auto make = [&](int bits, uint32_t compression, bool topDown, const std::vector<uint32_t>& masks,
                  const std::vector<uint32_t>& table, const std::function<uint32_t(Colour)>& pixel,
                  std::vector<uint8_t>& info, std::vector<uint8_t>& rows) {
    // A 40-byte header: size, width 2, height 2 or -2 for top-down, one plane, bit count,
    // compression and five zero fields, followed by any masks and the colour table.
    le(info, 40, 4);
    le(info, 2, 4);
    le(info, static_cast<uint32_t>(topDown ? -2 : 2), 4);
    le(info, 1, 2);
    le(info, bits, 2);
    le(info, compression, 4);
    for (int i = 0; i < 5; ++i) le(info, 0, 4);
    for (uint32_t m : masks) le(info, m, 4);
    for (uint32_t c : table) le(info, c, 4);
    const Colour kTop[2] = {R, B}, kBottom[2] = {G, W};
    for (int r = 0; r < 2; ++r) {
      const Colour* row = (r == 0) == topDown ? kTop : kBottom;  // stored bottom-up unless top-down
      std::vector<uint8_t> bytes(4, 0);
      uint64_t packed = 0;
      // Below 8 bits both pixels share the first byte, the first pixel in the high bits: at 4 bits
      // the top row's indexes 0 and 1 give 0x01; the rest of the 4-byte row stays 0.
      if (bits < 8) {
        packed = (static_cast<uint64_t>(pixel(row[0])) << (8 - bits)) | (static_cast<uint64_t>(pixel(row[1])) << (8 - 2 * bits));
        bytes[0] = static_cast<uint8_t>(packed);
      } else {
        std::vector<uint8_t> out;
        for (int x = 0; x < 2; ++x) le(out, pixel(row[x]), bits / 8);
        // Rows are padded to four bytes: two 24-bit pixels take 6 bytes and become 8.
        out.resize(((out.size() + 3) / 4) * 4, 0);
        bytes = out;
      }
      rows.insert(rows.end(), bytes.begin(), bytes.end());
    }
  };
  // For the palette layouts the stored value is the colour's index, which matches kTable's order
  // R, B, G, W.
  auto indexOf = [](Colour c) { return static_cast<uint32_t>(c); };
  const std::vector<uint32_t> kTable = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
  struct Case {
    const char* name;
    int bits;
    uint32_t compression;
    bool topDown;
    std::vector<uint32_t> masks, table;
    std::function<uint32_t(Colour)> pixel;
  };
  auto rgb555 = [&](Colour c) {
    uint32_t v = kRgb[c];
    // Keeps the top five bits of each 8-bit channel: red 0xFF0000 becomes 0x7C00.
    return ((v >> 19) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 3) & 0x1F);
  };
  auto rgb565 = [&](Colour c) {
    uint32_t v = kRgb[c];
    // Green keeps six bits, so green 0x00FF00 becomes 0x07E0, the middle mask below.
    return ((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F);
  };
  const Case kCases[] = {
      {"4-bit palette", 4, BI_RGB, false, {}, kTable, indexOf},
      {"8-bit palette", 8, BI_RGB, false, {}, kTable, indexOf},
      {"8-bit palette, top-down", 8, BI_RGB, true, {}, kTable, indexOf},
      {"16-bit 5-5-5", 16, BI_RGB, false, {}, {}, rgb555},
      {"16-bit 5-6-5 bitfields", 16, BI_BITFIELDS, false, {0xF800, 0x07E0, 0x001F}, {}, rgb565},
      {"24-bit", 24, BI_RGB, false, {}, {}, [&](Colour c) { return kRgb[c]; }},
      {"32-bit", 32, BI_RGB, false, {}, {}, [&](Colour c) { return kRgb[c]; }},
      {"32-bit bitfields", 32, BI_BITFIELDS, true, {0xFF0000, 0xFF00, 0xFF}, {}, [&](Colour c) { return kRgb[c]; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> info, rows;
    make(c.bits, c.compression, c.topDown, c.masks, c.table, c.pixel, info, rows);
    std::vector<uint8_t> params;
    for (int i = 0; i < 4; ++i) le(params, 0, 4);                 // bounds
    for (int v : {0, 0, 0, 0, 2, 2}) le(params, static_cast<uint32_t>(v), 4);  // dest x, y; src x, y, cx, cy
    // The BITMAPINFO follows the 8-byte record header and 72 bytes of fixed parameters, and the
    // rows follow the BITMAPINFO.
    uint32_t offBmi = 8 + 72;
    le(params, offBmi, 4);
    le(params, info.size(), 4);
    le(params, offBmi + info.size(), 4);
    le(params, rows.size(), 4);
    le(params, 0, 4);           // DIB_RGB_COLORS
    le(params, SRCCOPY, 4);
    // The 2 x 2 source is stretched to 40 x 40, so each source pixel fills a 20 x 20 quadrant and
    // each probe sits inside one.
    le(params, 40, 4);          // destination 40 x 40
    le(params, 40, 4);
    params.insert(params.end(), info.begin(), info.end());
    params.insert(params.end(), rows.begin(), rows.end());
    EmfBuilder b;
    b.RecordBytes(81, params);
    imaging::FrameInfo frame;
    imaging::Dib dib;
    ASSERT_TRUE(Decode(b.Build(0, 0, 40, 40), frame, dib));
    struct Probe {
      int x, y;
      Colour expected;
    };
    for (Probe p : {Probe{8, 8, R}, Probe{30, 8, B}, Probe{8, 30, G}, Probe{30, 30, W}}) {
      Rgb got = PixelAt(dib, p.x, p.y);
      uint32_t want = kRgb[p.expected];
      EXPECT_EQ(got.r, static_cast<int>(want >> 16)) << p.x << "," << p.y;
      EXPECT_EQ(got.g, static_cast<int>((want >> 8) & 0xFF)) << p.x << "," << p.y;
      EXPECT_EQ(got.b, static_cast<int>(want & 0xFF)) << p.x << "," << p.y;
    }
  }
}

TEST(MetafileDecode, AlphaBlendKeepsTransparentPixelsAndConstantAlpha) {
  // A 2 x 1 bitmap, 32 bits: an opaque red pixel and a fully transparent one, blended over a 40 x 20 picture.
  struct Case {
    const char* name;
    uint8_t constantAlpha;
    uint8_t alphaFormat;  // 1: AC_SRC_ALPHA, the bitmap's own alpha counts
    Rgb left, right;
  };
  // Half constant alpha puts 128/255 of red over white, leaving green and blue at 255 * 127 / 255
  // = 127, inside the tolerance of 1 used below; the transparent pixel leaves white in both rows.
  const Case kCases[] = {
      {"per-pixel alpha", 255, 1, {255, 0, 0}, {255, 255, 255}},
      {"half constant alpha", 128, 1, {255, 127, 127}, {255, 255, 255}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p;
    auto le = [&](uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (int i = 0; i < 4; ++i) le(0, 4);  // bounds
    for (int v : {0, 0, 40, 20}) le(static_cast<uint32_t>(v), 4);
    p.insert(p.end(), {0, 0, c.constantAlpha, c.alphaFormat});
    le(0, 4);  // source x, y
    le(0, 4);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      le(bits, 4);
    }
    le(0, 4);  // background colour
    le(0, 4);  // DIB_RGB_COLORS
    // The fixed part after the 8-byte record header is 100 bytes, so the BITMAPINFO starts at 108
    // and, being 40 bytes, puts the bits at 148; the bits are 2 pixels of 4 bytes.
    le(108, 4);  // BITMAPINFO right after the fixed part
    le(40, 4);
    le(148, 4);
    le(8, 4);
    le(2, 4);  // source width and height
    le(1, 4);
    // The 40-byte header: size, width 2, height 1, then planes and bit count as 16-bit values and
    // six zero fields.
    for (uint64_t v : {40ull, 2ull, 1ull}) le(v, 4);
    le(1, 2);
    le(32, 2);
    for (int i = 0; i < 6; ++i) le(0, 4);
    p.insert(p.end(), {0, 0, 255, 255, 0, 0, 0, 0});  // B, G, R, A: opaque red, then nothing
    EmfBuilder b;
    b.RecordBytes(114, p);  // EMR_ALPHABLEND
    imaging::FrameInfo info;
    imaging::Dib dib;
    ASSERT_TRUE(Decode(b.Build(0, 0, 40, 20), info, dib));
    Rgb left = PixelAt(dib, 8, 10), right = PixelAt(dib, 30, 10);
    EXPECT_EQ(left.r, c.left.r);
    EXPECT_NEAR(left.g, c.left.g, 1);
    EXPECT_NEAR(left.b, c.left.b, 1);
    EXPECT_EQ(right.r, c.right.r);
    EXPECT_EQ(right.g, c.right.g);
    EXPECT_EQ(right.b, c.right.b);
  }
}

TEST(MetafileDecode, GradientFillsShadeBetweenTheirVertexColours) {
  // EMR_GRADIENTFILL values: bounds, vertex count, shape count, mode, vertices (x, y, 16-bit R, G, B, A), indices.
  auto vertex = [](int x, int y, uint16_t r, uint16_t g, uint16_t b) {
    // Channels are 16-bit, so R and G share one 32-bit value and B shares the next with a zero
    // alpha; 0xFF00 puts 255 in the high byte.
    return std::vector<int64_t>{x, y, r | (static_cast<int64_t>(g) << 16), b};
  };
  auto record = [&](uint32_t mode, const std::vector<std::vector<int64_t>>& vertices,
                    const std::vector<int64_t>& indices, size_t shapes) {
    EmfBuilder b;
    std::vector<uint8_t> p;
    auto le = [&](int64_t v) {
      for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    };
    for (int i = 0; i < 4; ++i) le(0);
    // Vertex count, shape count and mode, then every vertex value and every index, each as a
    // 32-bit value.
    le(static_cast<int64_t>(vertices.size()));
    le(static_cast<int64_t>(shapes));
    le(mode);
    for (const auto& v : vertices)
      for (int64_t x : v) le(x);
    for (int64_t i : indices) le(i);
    b.RecordBytes(118, p);
    return b.Build(0, 0, 100, 100);
  };
  imaging::FrameInfo info;
  imaging::Dib dib;
  // A horizontal black-to-white rectangle over the top half.
  ASSERT_TRUE(Decode(record(0, {vertex(0, 0, 0, 0, 0), vertex(100, 50, 0xFF00, 0xFF00, 0xFF00)}, {0, 1}, 1), info, dib));
  EXPECT_LT(PixelAt(dib, 3, 25).r, 20);
  // Halfway across the shade must be near 128, within 12.
  EXPECT_NEAR(PixelAt(dib, 50, 25).g, 128, 12);
  EXPECT_GT(PixelAt(dib, 97, 25).b, 235);
  EXPECT_EQ(PixelAt(dib, 50, 75).r, 255);  // the bottom half stays white
  // A red, green and blue triangle: each corner keeps its own colour.
  ASSERT_TRUE(Decode(record(2, {vertex(0, 0, 0xFF00, 0, 0), vertex(100, 0, 0, 0xFF00, 0), vertex(0, 100, 0, 0, 0xFF00)},
                            {0, 1, 2}, 1),
                     info, dib));
  // Each probe sits a few pixels in from its vertex, where that vertex's colour still dominates;
  // 90,90 lies beyond the triangle's long edge because 90 + 90 exceeds 100.
  Rgb nearRed = PixelAt(dib, 3, 3), nearGreen = PixelAt(dib, 94, 3), nearBlue = PixelAt(dib, 3, 94);
  EXPECT_GT(nearRed.r, 200);
  EXPECT_GT(nearGreen.g, 200);
  EXPECT_GT(nearBlue.b, 200);
  EXPECT_EQ(PixelAt(dib, 90, 90).r, 255);  // outside the triangle
}

// Every WMF and EMF of the shared corpus: placeable files load with the size the rule gives and show
// something; files without the placeable header are refused; corrupt ones end the load cleanly.
TEST(MetafileCorpus, LoadsWithTheRuleSizeAndAPicture) {
  // TESSALY_CORPUS names the corpus root given to the build; the test is skipped when its wmf
  // folder is absent.
  std::filesystem::path root = TESSALY_CORPUS;
  if (!std::filesystem::is_directory(root / "wmf")) GTEST_SKIP() << "shared corpus not present at " << root;
  size_t loaded = 0;
  for (const char* folder : {"wmf", "emf", "corrupt"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".wmf" && ext != ".emf") continue;
      SCOPED_TRACE(entry.path().string());
      std::vector<uint8_t> file = ReadFile(entry.path());
      imaging::FrameInfo info;
      imaging::Dib dib;
      bool ok = Decode(file, info, dib);
      // For the corrupt folder only returning matters, so no size or picture checks follow.
      if (std::string(folder) == "corrupt") continue;  // either answer, as long as it returns
      // The expected size, from the header fields read here independently.
      auto le16 = [&](size_t at) { return static_cast<int16_t>(file[at] | (file[at + 1] << 8)); };
      auto le32 = [&](size_t at) {
        return static_cast<int32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                    (static_cast<uint32_t>(file[at + 3]) << 24));
      };
      // A WMF counts as placeable when it is longer than the 22-byte header and starts with the
      // key, compared as the signed value le32 returns.
      bool placeable = file.size() > 22 && le32(0) == static_cast<int32_t>(0x9AC6CDD7u);
      if (ext == ".wmf" && !placeable) {
        EXPECT_FALSE(ok);
        continue;
      }
      ASSERT_TRUE(ok);
      int64_t w, h;
      if (ext == ".wmf") {
        // Units per inch are read unsigned, the bounds as signed words at offsets 6, 8, 10 and 12,
        // and the size rounds half up as the rule test expects of PlaceableExtentToPixels.
        int64_t inch = static_cast<uint16_t>(le16(14));
        w = (static_cast<int64_t>(le16(10) - le16(6)) * 96 + inch / 2) / inch;
        h = (static_cast<int64_t>(le16(12) - le16(8)) * 96 + inch / 2) / inch;
      } else {
        // Right minus left and bottom minus top of the header's bounds at offsets 8 to 20, with no
        // one added.
        w = static_cast<int64_t>(le32(16)) - le32(8);
        h = static_cast<int64_t>(le32(20)) - le32(12);
      }
      imaging::metafile::LimitPictureSize(w, h);
      EXPECT_EQ(dib.Width(), w);
      EXPECT_EQ(dib.Height(), h);
      size_t drawn = 0;
      for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) {
          Rgb c = PixelAt(dib, x, y);
          if (c.r != 255 || c.g != 255 || c.b != 255) ++drawn;
        }
      // More than one percent of the pixels must be other than pure white.
      EXPECT_GT(drawn, static_cast<size_t>(dib.Width()) * dib.Height() / 100) << "picture is nearly blank";
      ++loaded;
    }
  }
  // Fails when no file loaded, so a corpus with empty folders cannot pass.
  EXPECT_GT(loaded, 0u);
}

}  // namespace
