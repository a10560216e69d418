// What the XPS driver writes: parts, sizes, images and their sharing, checked from inside the package and
// through both independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/font_match.h"

#include "imaging/decoders.h"
#include "tests/gdi/test_dibs.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "xps/xps_driver.h"

namespace {

using testsupport::Rgb;

// Counts occurrences of what in text, overlapping ones included, because each search resumes one
// byte past the last match rather than past its end; "aa" in "aaa" counts 2.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Names of the parts under the first document's image folder; rfind with start 0 can only match at
// position 0, so this is a starts-with test. The names carry no leading slash, which is why
// callers prepend "/" before reading a part back.
std::vector<std::string> ImageParts(const std::string& xps) {
  std::vector<testsupport::XpsPart> parts;
  std::string error;
  testsupport::ReadXpsParts(xps, &parts, &error);
  std::vector<std::string> images;
  for (const auto& part : parts) {
    if (part.name.rfind("Documents/1/Resources/Images/", 0) == 0) images.push_back(part.name);
  }
  return images;
}

// Four colour blocks: red, green / blue, black, each 8x8 pixels.
imaging::Dib Quadrants() {
  // 24-bit, 16 by 16, no palette; the callback gives each pixel as 0xRRGGBB from its column x and
  // row y, splitting at 8 both ways.
  return gditest::MakeDib(24, 16, 16, {}, [](int x, int y) -> uint32_t {
    if (y < 8) return x < 8 ? 0xFF0000 : 0x00FF00;
    return x < 8 ? 0x0000FF : 0x000000;
  });
}

// Three pages of different size and resolution in one job. The fixed document gives each page in
// 1/96-inch units, so 4960 dots at 600 dpi become 4960 / 600 x 96 = 793.6 and 7016 become 1122.56.
// The A5 page gives 2480 / 300 x 96 = 793.6 by 1748 / 300 x 96 = 559.36.
TEST(XpsPackage, PagesKeepTheirOwnSizesInBothReaders) {
  testsupport::TempDir temp;
  const std::string path = temp.File("sizes.xps");
  const imaging::Dib image = Quadrants();
  // A4 portrait at 600 dpi, A5 landscape at 300 dpi, a square inch at 96 dpi.
  const gdi::PageSetup pages[] = {{4960, 7016, 600, 600}, {2480, 1748, 300, 300}, {96, 96, 96, 96}};
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("sizes", path).ok());
  for (const gdi::PageSetup& page : pages) {
    ASSERT_TRUE(driver.StartPage(page).ok());
    gdi::ImageDraw draw;
    draw.dib = &image;
    // Scales the image's unit square to half the page in each direction, so it covers the top-left
    // quarter at any page size or resolution.
    draw.deviceMatrix = {page.widthDots / 2.0, 0, 0, page.heightDots / 2.0, 0, 0};
    ASSERT_TRUE(driver.Draw(draw).ok());
    ASSERT_TRUE(driver.EndPage().ok());
  }
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));

  const std::string fdoc = testsupport::ReadXpsPart(path, "/Documents/1/FixedDocument.fdoc");
  EXPECT_NE(fdoc.find("Width=\"793.6\" Height=\"1122.56\""), std::string::npos) << fdoc;
  EXPECT_NE(fdoc.find("Width=\"793.6\" Height=\"559.36\""), std::string::npos) << fdoc;
  EXPECT_NE(fdoc.find("Width=\"96\" Height=\"96\""), std::string::npos) << fdoc;

  // At 48 dpi: A4 is 396.8 x 561.28 pixels, A5 landscape 396.8 x 279.68, the inch 48 x 48 (readers round or cut).
  const int expected[][2] = {{397, 561}, {397, 280}, {48, 48}};
  // Every reader in kXpsReaders renders every page; the two traces name reader and page, so a
  // failure shows which combination broke.
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      testsupport::RenderedPage page = testsupport::RenderXpsPage(path, i + 1, 48, reader);
      ASSERT_TRUE(page.ok) << page.error;
      // A tolerance of 1 accepts either rounding of a fractional size such as 396.8.
      EXPECT_NEAR(page.width, expected[i][0], 1);
      EXPECT_NEAR(page.height, expected[i][1], 1);
      // The image fills the top-left quarter: red in its top-left block, white beyond it.
      EXPECT_TRUE(testsupport::Near(page.At(page.width / 16, page.height / 16), Rgb(255, 0, 0), 8));
      // The image spans half the page and red fills its first half in each direction, so red
      // covers the page's first width/4 by height/4 and the width/16 sample above sits inside it.
      // This sample at three quarters lies outside the image altogether.
      EXPECT_TRUE(testsupport::Near(page.At(page.width * 3 / 4, page.height * 3 / 4), Rgb(255, 255, 255), 8));
    }
  }
}

// Three pages draw equal pixels from two different Dib objects, and page 3 also draws a one-bit
// variant. Only two image parts may result, so sharing must follow content rather than the Dib's
// address, and a single differing bit must give a part of its own.
TEST(XpsPackage, AnImageDrawnOnManyPagesIsOnePart) {
  testsupport::TempDir temp;
  const std::string path = temp.File("shared.xps");
  const imaging::Dib watermark = Quadrants();
  const imaging::Dib copy = Quadrants();  // same content at another address: still the same resource
  imaging::Dib other = Quadrants();
  other.TopRow(0)[0] ^= 1;  // one bit differs: a resource of its own
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("shared", path).ok());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(driver.StartPage({960, 960, 96, 96}).ok());
    gdi::ImageDraw draw;
    // Page 2 draws the separate but equal copy; pages 1 and 3 draw watermark itself.
    draw.dib = i == 1 ? &copy : &watermark;
    draw.deviceMatrix = {100, 0, 0, 100, 10, 10};
    ASSERT_TRUE(driver.Draw(draw).ok());
    if (i == 2) {
      draw.dib = &other;
      ASSERT_TRUE(driver.Draw(draw).ok());
    }
    ASSERT_TRUE(driver.EndPage().ok());
  }
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));
  // Two parts: the shared quadrants and the altered variant.
  EXPECT_EQ(ImageParts(path).size(), 2u);
  for (int page = 1; page <= 3; ++page) {
    const std::string rels =
        testsupport::ReadXpsPart(path, "/Documents/1/Pages/_rels/" + std::to_string(page) + ".fpage.rels");
    // Each page relates to the image parts it draws: one on pages 1 and 2, two on page 3. Sharing
    // a part across pages must not drop it from a later page's relationships.
    EXPECT_EQ(CountOf(rels, "required-resource"), page == 3 ? 2 : 1) << rels;
  }
}

// A big picture passed through is known again by a key made from samples of it; pictures that differ only
// between the samples share that key and must still each be stored, and the same picture again must not.
TEST(XpsPackage, BigPassedThroughPicturesAreSharedOnlyWhenEqual) {
  std::vector<uint8_t> small = image_fixtures::JpegFile({});
  // Comments after the start marker make it big without changing the picture: 24 of 60,000 bytes each.
  std::vector<uint8_t> big(small.begin(), small.begin() + 2);
  // Each comment segment is FF FE and then a big-endian 16-bit length that counts its own two
  // bytes: 60000 + 2 = 60002, which still fits in 16 bits.
  for (int segment = 0; segment < 24; ++segment) {
    const size_t length = 60000;
    big.insert(big.end(), {0xFF, 0xFE, static_cast<uint8_t>((length + 2) >> 8), static_cast<uint8_t>((length + 2) & 0xFF)});
    // The payload bytes vary with offset and with the segment number, so no two segments are
    // alike.
    for (size_t i = 0; i < length; ++i) big.push_back(static_cast<uint8_t>((i * 131 + static_cast<size_t>(segment)) % 251));
  }
  big.insert(big.end(), small.begin() + 2, small.end());
  // 24 segments of 4 + 60000 bytes add 1,440,096 bytes, past the 1 MiB this assertion requires.
  ASSERT_GT(big.size(), size_t{1} << 20);
  // Variants each change one byte in the middle of a comment, between where any two samples could fall.
  std::vector<std::vector<uint8_t>> pictures{big};
  for (int variant = 0; variant < 6; ++variant) {
    std::vector<uint8_t> changed = big;
    // The six variants flip the low bit of six consecutive bytes, 10 to 15 past the middle. Each
    // therefore differs from big in one byte and from every other variant in two.
    changed[big.size() / 2 + 10 + static_cast<size_t>(variant)] ^= 0x01;
    pictures.push_back(changed);
  }
  // Eight pictures in all; the first and last are equal.
  pictures.push_back(big);

  testsupport::TempDir temp;
  const std::string path = temp.File("big.xps");
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("big", path).ok());
  // Each picture gets its own page and is passed as ready-encoded JPEG bytes rather than pixels.
  for (const std::vector<uint8_t>& picture : pictures) {
    gdi::EncodedImage encoded;
    encoded.encoding = gdi::ImageEncoding::Jpeg;
    encoded.width = 16;
    encoded.height = 16;
    encoded.bytes = {picture.data(), picture.size()};
    gdi::ImageDraw draw;
    draw.encoded = &encoded;
    draw.deviceMatrix = {100, 0, 0, 100, 10, 10};
    ASSERT_TRUE(driver.StartPage({960, 960, 96, 96}).ok());
    ASSERT_TRUE(driver.Draw(draw).ok());
    ASSERT_TRUE(driver.EndPage().ok());
  }
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));
  const std::vector<std::string> parts = ImageParts(path);
  // Seven parts: eight pages less the repeat of big.
  ASSERT_EQ(parts.size(), 7u);
  std::vector<std::string> stored;
  for (const std::string& part : parts) stored.push_back(testsupport::ReadXpsPart(path, "/" + part));
  std::sort(stored.begin(), stored.end());
  // After sorting, std::unique returns end only if no two neighbours are equal. So every stored
  // part has distinct bytes, and no variant was folded into big through a shared sampled key.
  EXPECT_EQ(std::unique(stored.begin(), stored.end()), stored.end());
  const std::string last = testsupport::ReadXpsPart(path, "/Documents/1/Pages/_rels/8.fpage.rels");
  // Page 8 repeats page 1's picture, so its relationships must point at the first image part
  // rather than a new one.
  EXPECT_NE(last.find("Images/1.jpg"), std::string::npos) << last;
}

// One 96 dpi page with the image drawn through deviceMatrix, written to path.
bool PrintImage(const imaging::Dib& dib, const gdi::Matrix& deviceMatrix, const std::string& path) {
  xps::XpsDriver driver;
  gdi::ImageDraw draw;
  draw.dib = &dib;
  draw.deviceMatrix = deviceMatrix;
  // && short-circuits, so the first failing step ends the chain and false is returned; the driver
  // goes out of scope either way.
  return driver.StartDoc("image", path).ok() && driver.StartPage({96, 96, 96, 96}).ok() && driver.Draw(draw).ok() &&
         driver.EndPage().ok() && driver.EndDoc().ok();
}

// bitCount | palette | expected PNG colour type and depth (IHDR bytes 24 and 25)
struct FormatCase {
  const char* name;
  int bitCount;
  // Palette entries as 0xRRGGBB; empty for the 24-bit case.
  std::vector<uint32_t> palette;
  int pngDepth;
  int pngColourType;  // 0 grey, 2 RGB, 3 palette
};

// Each case draws a 13 by 5 Dib at its own size on a 96 dpi page. It then reads the stored PNG's
// header and decodes the PNG, requiring the depth and colour type from the table and every pixel's
// colour unchanged.
TEST(XpsPackage, ImagesAreStoredLosslesslyInTheirOwnDepth) {
  std::vector<uint32_t> grey16, grey256, colours16;
  // Sixteen grey levels 0, 17, ..., 255: multiplying by 0x010101 copies one byte into all three
  // channels, so 17 becomes 0x111111.
  for (uint32_t i = 0; i < 16; ++i) grey16.push_back((i * 17) * 0x010101u);
  for (uint32_t i = 0; i < 256; ++i) grey256.push_back(i * 0x010101u);
  for (uint32_t i = 0; i < 16; ++i) colours16.push_back((i * 0x3B1D07u) & 0xFFFFFF);
  const FormatCase kCases[] = {
      {"1-bit black and white", 1, {0x000000, 0xFFFFFF}, 1, 0},
      {"1-bit two colours", 1, {0xFF0000, 0x0000FF}, 1, 3},
      {"4-bit grey", 4, grey16, 4, 0},
      {"4-bit colour", 4, colours16, 4, 3},
      {"8-bit grey", 8, grey256, 8, 0},
      {"8-bit colour", 8, colours16, 8, 3},
      {"24-bit", 24, {}, 8, 2},
  };
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // 2, 16 or 256 colours for the palette depths; 0 for 24-bit, which never reaches the index
    // path.
    const int colours = c.bitCount == 24 ? 0 : 1 << c.bitCount;
    // 13 x 5: rows end inside a byte for every depth.
    const imaging::Dib dib = gditest::MakeDib(c.bitCount, 13, 5, c.palette, [&](int x, int y) -> uint32_t {
      if (c.bitCount == 24) return static_cast<uint32_t>(x * 19 + y * 50) * 0x010203u & 0xFFFFFF;
      // The index is (3x + y) modulo the colour count capped at 16, so the 8-bit cases use only
      // the first 16 entries: grey levels 0 to 15 for grey256.
      return static_cast<uint32_t>(x * 3 + y) % static_cast<uint32_t>(std::min(colours, 16));
    });
    testsupport::TempDir temp;
    const std::string path = temp.File("format.xps");
    // Scales the unit square to 13 by 5, so each source pixel falls on one page pixel.
    ASSERT_TRUE(PrintImage(dib, {13, 0, 0, 5, 0, 0}, path));
    EXPECT_TRUE(testsupport::CheckXps(path));

    const std::string png = testsupport::ReadXpsPart(path, "/Documents/1/Resources/Images/1.png");
    // A PNG starts with an 8-byte signature, then IHDR's 4-byte length, 4-byte type, 4-byte width
    // and 4-byte height. Bit depth therefore sits at offset 24 and colour type at 25, so at least
    // 26 bytes are needed to read both.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], c.pngDepth);
    EXPECT_EQ(png[25], c.pngColourType);
    const std::string file = temp.File("image.png");
    testsupport::WriteWholeFile(file, png);
    // The PNG is decoded from a file by the test support loader, not by the driver.
    testsupport::RenderedPage decoded = testsupport::LoadPng(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 13);
    ASSERT_EQ(decoded.height, 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 13; ++x) {
        const uint32_t want = gditest::DibColour(dib, x, y);
        // DibColour gives 0xRRGGBB, through the palette for indexed depths, split here into
        // channels for comparison.
        EXPECT_EQ(decoded.At(x, y), Rgb(want >> 16, (want >> 8) & 0xFF, want & 0xFF)) << x << "," << y;
      }
    }
  }
}

// One BGRA Dib is drawn upright and again with a negative horizontal scale. The PNG must be 8-bit
// RGBA (colour type 6) both times, with each pixel's four bytes unchanged.
TEST(XpsPackage, AlphaImagesAreStoredAsRgbaPngsMirroredOrNot) {
  // 13 x 5 blue, green, red, alpha pixels with every alpha from clear to opaque.
  imaging::Dib dib;
  ASSERT_TRUE(imaging::AllocateBgraDib(dib, 13, 5));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      uint8_t* p = dib.TopRow(y) + 4 * x;
      // Bytes in memory order are blue, green, red, alpha, each a different mix of x and y, so a
      // swapped channel or column shows as a mismatch.
      p[0] = static_cast<uint8_t>(x * 19);
      p[1] = static_cast<uint8_t>(y * 50);
      p[2] = static_cast<uint8_t>(x * 7 + y);
      p[3] = static_cast<uint8_t>((x + 13 * y) * 4);
    }
  }
  // name: row; the horizontal scale; whether it mirrors (the stored image is then mirrored pixels).
  struct Case {
    const char* name;
    double scaleX;
    bool mirrored;
  };
  for (const Case& c : {Case{"upright", 13, false}, Case{"mirrored", -13, true}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    const std::string path = temp.File("alpha.xps");
    // With scaleX -13 the image would span x = -13..0; the translation of 13 brings it back to
    // 0..13 on the page.
    ASSERT_TRUE(PrintImage(dib, {c.scaleX, 0, 0, 5, c.mirrored ? 13.0 : 0.0, 0}, path));
    EXPECT_TRUE(testsupport::CheckXps(path));

    const std::string png = testsupport::ReadXpsPart(path, "/Documents/1/Resources/Images/1.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6) << "RGBA";
    imaging::FrameInfo info;
    imaging::Dib decoded;
    // The decoder keeps alpha and returns a 32-bit Dib. It is compared four bytes at a time with
    // the source, so its bytes must also run blue, green, red, alpha.
    ASSERT_TRUE(imaging::DecodePngWithAlpha(reinterpret_cast<const uint8_t*>(png.data()), png.size(), info, decoded));
    ASSERT_EQ(decoded.BitCount(), 32);
    ASSERT_EQ(decoded.Width(), 13);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 13; ++x) {
        // Mirrored, PNG column x holds source column 12 - x, so x = 0 reads the last of the 13
        // columns.
        const uint8_t* want = dib.TopRow(y) + 4 * (c.mirrored ? 12 - x : x);
        const uint8_t* got = decoded.TopRow(y) + 4 * x;
        EXPECT_TRUE(std::equal(want, want + 4, got)) << x << "," << y;
      }
    }
  }
}

// Two runs of one job into files with different names must give identical bytes. Nothing in the
// package may depend on the output path or on when the job runs.
TEST(XpsPackage, SameJobGivesTheSameBytes) {
  testsupport::TempDir temp;
  const imaging::Dib image = Quadrants();
  std::string bytes[2];
  for (int run = 0; run < 2; ++run) {
    const std::string path = temp.File("run" + std::to_string(run) + ".xps");
    xps::XpsDriver driver;
    ASSERT_TRUE(driver.StartDoc("same", path).ok());
    ASSERT_TRUE(driver.StartPage({4960, 7016, 600, 600}).ok());
    gdi::ImageDraw draw;
    draw.dib = &image;
    // A mirrored draw on a 600 dpi A4 page, so the compared bytes include a page with a flipped
    // image.
    draw.deviceMatrix = {-1000, 0, 0, 1000, 2000, 100};
    ASSERT_TRUE(driver.Draw(draw).ok());
    ASSERT_TRUE(driver.EndPage().ok());
    ASSERT_TRUE(driver.EndDoc().ok());
    bytes[run] = testsupport::ReadWholeFile(path);
  }
  EXPECT_FALSE(bytes[0].empty());
  EXPECT_EQ(bytes[0], bytes[1]);
}

// A title with markup characters, a control byte and a byte that is not UTF-8 must reach the core
// properties as escaped, well-formed XML text.
TEST(XpsPackage, TitleIsEscapedAndValidUtf8) {
  testsupport::TempDir temp;
  const std::string path = temp.File("title.xps");
  const imaging::Dib image = Quadrants();
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("C:\\scans\\<a&b>\"\x01\xff.tif", path).ok());
  // A page with no drawing is accepted; only the title matters here.
  ASSERT_TRUE(driver.StartPage({96, 96, 96, 96}).ok());
  ASSERT_TRUE(driver.EndPage().ok());
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));
  const std::string core = testsupport::ReadXpsPart(path, "/docProps/core.xml");
  // Backslashes pass unchanged and <, &, > and " become entities. The bytes \x01 and \xff together
  // leave a single U+FFFD, encoded EF BF BD, before ".tif".
  EXPECT_NE(core.find("<dc:title>C:\\scans\\&lt;a&amp;b&gt;&quot;\xEF\xBF\xBD.tif</dc:title>"), std::string::npos)
      << core;
}

// One page carries a mirrored image and a half-transparent filled square, and both readers must
// show the flip and the blend.
TEST(XpsPackage, MirroredAndFilledMarksRenderInBothReaders) {
  testsupport::TempDir temp;
  const std::string path = temp.File("marks.xps");
  const imaging::Dib image = Quadrants();
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("marks", path).ok());
  ASSERT_TRUE(driver.StartPage({192, 192, 96, 96}).ok());
  gdi::ImageDraw draw;
  draw.dib = &image;
  // Mirrored left to right into (0,0)-(96,96): red lands top-right.
  draw.deviceMatrix = {-96, 0, 0, 96, 96, 0};
  ASSERT_TRUE(driver.Draw(draw).ok());
  // Half-transparent over white: #80FF0000 in a square at (120,120)-(180,180).
  gdi::PathFill fill;
  fill.path.figures = {{{0, 0}, {60, 0}, {60, 60}, {0, 60}}};
  // Alpha 0x80 = 128 of 255 over white leaves green and blue near 255 x (1 - 128/255) = 127, with
  // red at 255.
  fill.argb = 0x80FF0000;
  // Moves the 60-unit square by 120 in each direction.
  fill.deviceMatrix = {1, 0, 0, 1, 120, 120};
  ASSERT_TRUE(driver.Draw(fill).ok());
  ASSERT_TRUE(driver.EndPage().ok());
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 96, reader);
    ASSERT_TRUE(page.ok) << page.error;
    // Samples at quadrant centres of the mirrored image. Red goes from top-left to top-right
    // (72,24) and green from top-right to top-left (24,24). Blue, bottom-left in the source, lands
    // bottom-right (72,72).
    EXPECT_TRUE(testsupport::Near(page.At(72, 24), Rgb(255, 0, 0), 8)) << page.At(72, 24);
    EXPECT_TRUE(testsupport::Near(page.At(24, 24), Rgb(0, 255, 0), 8)) << page.At(24, 24);
    EXPECT_TRUE(testsupport::Near(page.At(72, 72), Rgb(0, 0, 255), 8)) << page.At(72, 72);
    EXPECT_TRUE(testsupport::Near(page.At(150, 150), Rgb(255, 127, 127), 8)) << page.At(150, 150);
    // x = 110 lies left of the square's edge at 120, so it stays white.
    EXPECT_TRUE(testsupport::Near(page.At(110, 150), Rgb(255, 255, 255), 8)) << page.At(110, 150);
  }
}

// A copy of the face whose OS/2 table says its licence allows embedding for preview and print only.
std::string PreviewAndPrintCopy(const std::vector<uint8_t>& face, const std::string& path) {
  // Works on a copy. The sfnt header's big-endian table count sits at byte 4, and 16-byte table
  // records start at byte 12, each with its tag first and the table's offset at byte 8 of the
  // record.
  std::vector<uint8_t> bytes = face;
  auto u16 = [&](size_t at) { return static_cast<size_t>(bytes[at] << 8 | bytes[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  const size_t tables = u16(4);
  for (size_t record = 12; record < 12 + tables * 16; record += 16) {
    if (std::string(bytes.begin() + record, bytes.begin() + record + 4) != "OS/2") continue;
    // fsType lies 8 bytes into the OS/2 table; 0x0004 is the OpenType value for preview-and-print
    // embedding.
    const size_t fsType = u32(record + 8) + 8;
    bytes[fsType] = 0;
    bytes[fsType + 1] = 0x04;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // Empty when the face has no OS/2 table, which the caller treats as a failure.
  return "";
}

// Two pages draw the same glyphs, page 1 from the preview-and-print copy and page 2 from the
// installed face. Only page 1 may carry a restricted-font relationship, and it must point at the
// same font part as that page's required-resource relationship.
TEST(XpsPackage, APreviewAndPrintFontIsMarkedRestrictedOnThePagesThatUseIt) {
  testsupport::TempDir temp;
  std::string error;
  auto face = fonts::MatchFont({"Arial", 400, false}, error).face;
  ASSERT_TRUE(face) << error;
  const std::string restricted = PreviewAndPrintCopy(face->fileBytes(), temp.File("preview.ttf"));
  ASSERT_FALSE(restricted.empty());
  const std::string path = temp.File("restricted.xps");
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("restricted", path).ok());
  // Page 1 in the restricted copy, page 2 in the installable face.
  for (const std::string& fontPath : {restricted, face->path()}) {
    ASSERT_TRUE(driver.StartPage({192, 96, 96, 96}).ok());
    gdi::GlyphsDraw draw;
    draw.run.fontPath = fontPath;
    draw.run.emSize = 40;
    // Glyph indices come from the installed face; the copy differs only in fsType, so they suit
    // both.
    draw.run.glyphIndices = {face->GlyphIndex(U'A'), face->GlyphIndex(U'B')};
    draw.run.advances = {27, 27};
    draw.run.text = "AB";
    draw.run.origin = {10, 60};
    ASSERT_TRUE(driver.Draw(draw).ok());
    ASSERT_TRUE(driver.EndPage().ok());
  }
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));

  const std::string restrictedType = "http://schemas.microsoft.com/xps/2005/06/restricted-font";
  const std::string requiredType = "http://schemas.microsoft.com/xps/2005/06/required-resource";
  const std::string first = testsupport::ReadXpsPart(path, "/Documents/1/Pages/_rels/1.fpage.rels");
  const std::string second = testsupport::ReadXpsPart(path, "/Documents/1/Pages/_rels/2.fpage.rels");
  EXPECT_EQ(CountOf(first, restrictedType), 1) << first;
  EXPECT_EQ(CountOf(first, requiredType), 1) << "the font stays a required resource";
  EXPECT_EQ(CountOf(second, restrictedType), 0) << second;
  EXPECT_EQ(CountOf(second, requiredType), 1) << second;
  // Both relationships of page 1 name the same font part.
  const size_t target = first.find("Target=\"", first.find(restrictedType));
  ASSERT_NE(target, std::string::npos);
  const std::string font = first.substr(target + 8, first.find('"', target + 8) - target - 8);
  // Both of page 1's relationships must name that target.
  EXPECT_EQ(CountOf(first, "Target=\"" + font + "\""), 2) << first;
  // Each reader need only open and render the restricted page.
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 96, reader);
    EXPECT_TRUE(page.ok) << page.error;
  }
}

}  // namespace
