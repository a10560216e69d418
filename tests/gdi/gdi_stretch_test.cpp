// StretchDIBits resolved into one image record: source rectangle, destination rectangle, mirroring, the world
// transform and the printing offset, as the recording driver sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/gdi/test_dibs.h"
#include "tests/support/print_capture.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/transform.h"

namespace {

// Eight distinct colours: top row A B C D, bottom row E F G H.
const uint32_t kColours[2][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, {0x00FFFF, 0xFF00FF, 0x808080, 0x102030}};

// Builds the 4x2, 24-bit test picture. The MakeDib callback gives the colour at (x, y) with y = 0
// as the top row, and the result is stored bottom-up unless topDown asks for the other order.
imaging::Dib Source(bool topDown) {
  imaging::Dib dib = gditest::MakeDib(24, 4, 2, {}, [](int x, int y) { return kColours[y][x]; });
  if (topDown) {
    // Same picture stored top row first.
    std::vector<uint8_t> flipped(dib.bits.size());
    // Each row is copied whole, padding included, so flipped has the same size and layout as the
    // bottom-up bits.
    const size_t stride = dib.Stride();
    // TopRow(y) counts from the top, so writing it at row y of flipped stores the top row first.
    for (int y = 0; y < 2; ++y) std::copy_n(dib.TopRow(y), stride, flipped.begin() + static_cast<long>(stride) * y);
    dib.bits.assign(flipped.begin(), flipped.end());
    // A negative biHeight is what tells readers that the rows are stored top row first.
    dib.header.biHeight = -2;
  }
  return dib;
}

// Width and height may be negative; the cases use that to mirror.
struct Rect4 {
  int x, y, w, h;
};

// name | destination | source (origin at the lower-left for bottom-up DIBs) | top-down DIB | world transform
// (GM_ADVANCED when not identity) | printing offset | expected record (without its checksum), "" for none |
// the colours of the image handed over, top row first
struct Case {
  const char* name;
  Rect4 dest;
  Rect4 src;
  bool topDown;
  XFORM world;
  // The printing offset, applied to both x and y of the A4 setup.
  int offset;
  const char* record;
  // One inner vector per row handed to the driver. Its size is also the scan-line count that
  // StretchDIBits must return.
  std::vector<std::vector<uint32_t>> pixels;
};

const XFORM kIdentity{1, 0, 0, 1, 0, 0};
const std::vector<std::vector<uint32_t>> kWhole = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
                                                   {0x00FFFF, 0xFF00FF, 0x808080, 0x102030}};

// Each matrix is the unit-square image mapped to page dots as [m11 m12 m21 m22 dx dy]. With dest
// (100, 200, 400, 100) and the identity, this gives [400 0 0 100 100 200].
const Case kCases[] = {
    {"whole image", {100, 200, 400, 100}, {0, 0, 4, 2}, false, kIdentity, 0,
     "Image 24bpp 4x2 matrix=[400.000 0.000 0.000 100.000 100.000 200.000] opacity=1.000", kWhole},
    {"top-down DIB draws the same", {100, 200, 400, 100}, {0, 0, 4, 2}, true, kIdentity, 0,
     "Image 24bpp 4x2 matrix=[400.000 0.000 0.000 100.000 100.000 200.000] opacity=1.000", kWhole},
    {"negative destination width mirrors", {500, 200, -400, 100}, {0, 0, 4, 2}, false, kIdentity, 0,
     "Image 24bpp 4x2 matrix=[-400.000 0.000 0.000 100.000 500.000 200.000] opacity=1.000", kWhole},
    {"negative destination height mirrors", {100, 300, 400, -100}, {0, 0, 4, 2}, false, kIdentity, 0,
     "Image 24bpp 4x2 matrix=[400.000 0.000 0.000 -100.000 100.000 300.000] opacity=1.000", kWhole},
    {"negative source width mirrors", {0, 0, 400, 100}, {4, 0, -4, 2}, false, kIdentity, 0,
     "Image 24bpp 4x2 matrix=[-400.000 0.000 0.000 100.000 400.000 0.000] opacity=1.000", kWhole},
    {"source rectangle: right half", {0, 0, 200, 100}, {2, 0, 2, 2}, false, kIdentity, 0,
     "Image 24bpp 2x2 matrix=[200.000 0.000 0.000 100.000 0.000 0.000] opacity=1.000",
     {{0x0000FF, 0xFFFF00}, {0x808080, 0x102030}}},
    {"source rectangle: bottom row counts from the bottom", {0, 0, 400, 50}, {0, 0, 4, 1}, false, kIdentity, 0,
     "Image 24bpp 4x1 matrix=[400.000 0.000 0.000 50.000 0.000 0.000] opacity=1.000",
     {{0x00FFFF, 0xFF00FF, 0x808080, 0x102030}}},
    {"source rectangle partly outside draws its inside part in place", {0, 0, 400, 100}, {2, 0, 4, 2}, false,
     kIdentity, 0, "Image 24bpp 2x2 matrix=[200.000 0.000 0.000 100.000 0.000 0.000] opacity=1.000",
     {{0x0000FF, 0xFFFF00}, {0x808080, 0x102030}}},
    {"world transform", {0, 0, 100, 50}, {0, 0, 4, 2}, false, XFORM{2, 0, 0, 2, 10, 20}, 0,
     "Image 24bpp 4x2 matrix=[200.000 0.000 0.000 100.000 10.000 20.000] opacity=1.000", kWhole},
    {"rotated world transform", {0, 0, 100, 50}, {0, 0, 4, 2}, false, XFORM{0, 1, -1, 0, 500, 0}, 0,
     "Image 24bpp 4x2 matrix=[0.000 100.000 -50.000 0.000 500.000 0.000] opacity=1.000", kWhole},
    {"printing offset moves device origin", {0, 0, 100, 50}, {0, 0, 4, 2}, false, kIdentity, 60,
     "Image 24bpp 4x2 matrix=[100.000 0.000 0.000 50.000 60.000 60.000] opacity=1.000", kWhole},
    {"zero destination width draws nothing", {0, 0, 0, 50}, {0, 0, 4, 2}, false, kIdentity, 0, "", {}},
    {"zero destination height draws nothing", {0, 0, 100, 0}, {0, 0, 4, 2}, false, kIdentity, 0, "", {}},
    {"source entirely outside draws nothing", {0, 0, 100, 50}, {8, 0, 4, 2}, false, kIdentity, 0, "", {}},
};

// Each case gets its own DC and job, so the world transform, offset and recorded lines never carry
// over between cases.
TEST(StretchDIBits, BecomesOneImageRecordInPageDots) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gdi::RecordingDriver* recorder = nullptr;
    HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(c.offset, c.offset), &recorder);
    const imaging::Dib dib = Source(c.topDown);
    const std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
    DOCINFOA doc{sizeof(DOCINFOA), "doc", "out.xps", nullptr, 0};
    ASSERT_GT(StartDocA(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    // SetWorldTransform is refused in GM_COMPATIBLE, so advanced mode is switched on only when a
    // case needs a transform.
    if (!gdi::IsIdentity(c.world)) {
      ASSERT_NE(SetGraphicsMode(dc, GM_ADVANCED), 0);
      ASSERT_TRUE(SetWorldTransform(dc, &c.world));
    }
    const int lines = StretchDIBits(dc, c.dest.x, c.dest.y, c.dest.w, c.dest.h, c.src.x, c.src.y, c.src.w, c.src.h,
                                    dib.bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                    SRCCOPY);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);

    std::vector<std::string> images;
    for (const std::string& line : recorder->Lines()) {
      // The checksum depends on the pixel bytes, which are checked separately below, so it is
      // removed before the record is compared.
      if (line.rfind("Image", 0) == 0) images.push_back(std::regex_replace(line, std::regex(" crc=[0-9a-f]+"), ""));
    }
    if (c.record[0] == '\0') {
      EXPECT_EQ(lines, 0);
      EXPECT_TRUE(images.empty());
    } else {
      EXPECT_EQ(lines, static_cast<int>(c.pixels.size()));
      ASSERT_EQ(images.size(), 1u) << recorder->Text();
      EXPECT_EQ(images[0], c.record);
      // Images() keeps the pixels handed over, so the test checks the cut and the row order as
      // well as the record text.
      ASSERT_EQ(recorder->Images().size(), 1u);
      const imaging::Dib& drawn = recorder->Images()[0];
      ASSERT_EQ(drawn.Height(), static_cast<int>(c.pixels.size()));
      for (int y = 0; y < drawn.Height(); ++y) {
        ASSERT_EQ(drawn.Width(), static_cast<int>(c.pixels[static_cast<size_t>(y)].size()));
        for (int x = 0; x < drawn.Width(); ++x) {
          EXPECT_EQ(gditest::DibColour(drawn, x, y), c.pixels[static_cast<size_t>(y)][static_cast<size_t>(x)])
              << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(DeleteDC(dc));
  }
}

// An 11x3 palette image at 1, 4 and 8 bits per pixel. Pixel (x, y) holds index (x + y) mod 2 for 1
// bit and mod 4 otherwise.
TEST(StretchDIBits, LowBitDepthSourceRectanglesKeepTheirPixels) {
  // 1- and 4-bit rows cut at a column that is not on a byte boundary.
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    const std::vector<uint32_t> palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00};
    const imaging::Dib dib =
        gditest::MakeDib(bits, 11, 3, palette, [&](int x, int y) { return static_cast<uint32_t>((x + y) % (bits == 1 ? 2 : 4)); });
    const std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
    gdi::RecordingDriver* recorder = nullptr;
    HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
    DOCINFOA doc{sizeof(DOCINFOA), "doc", "out.xps", nullptr, 0};
    ASSERT_GT(StartDocA(dc, &doc), 0);
    // Column 3 falls at bit 3 of the first byte at 1 bit per pixel and in the second half of a
    // byte at 4 bits, so the cut must shift bits within bytes.
    ASSERT_GT(StartPage(dc), 0);
    // Columns 3..9 of the top two rows (bottom-up source origin: rows 1..2 from the bottom).
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 700, 200, 3, 1, 7, 2, dib.bits.data(),
                            reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
              2);
    ASSERT_EQ(recorder->Images().size(), 1u);
    const imaging::Dib& drawn = recorder->Images()[0];
    ASSERT_EQ(drawn.Width(), 7);
    ASSERT_EQ(drawn.Height(), 2);
    // The driver gets the image at the source depth; it is not widened to 24 bits.
    EXPECT_EQ(drawn.BitCount(), bits);
    for (int y = 0; y < 2; ++y) {
      // Both DIBs are read through DibColour with the same row numbering, so drawn column x must
      // match source column x + 3.
      for (int x = 0; x < 7; ++x) EXPECT_EQ(gditest::DibColour(drawn, x, y), gditest::DibColour(dib, x + 3, y));
    }
    DeleteDC(dc);
  }
}

TEST(StretchDIBits, RefusesWhatItCannotDraw) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  const imaging::Dib dib = Source(false);
  std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  auto draw = [&](UINT usage, DWORD rop) {
    return StretchDIBits(dc, 0, 0, 10, 10, 0, 0, 4, 2, dib.bits.data(),
                         reinterpret_cast<const BITMAPINFO*>(info.data()), usage, rop);
  };
  // Drawing needs an open page; before StartDocA and StartPage the call fails with GDI_ERROR.
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR) << "no page is open";
  DOCINFOA doc{sizeof(DOCINFOA), "doc", "out.xps", nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // The only colour usage this code takes is DIB_RGB_COLORS.
  EXPECT_EQ(draw(DIB_PAL_COLORS, SRCCOPY), GDI_ERROR);
  EXPECT_EQ(draw(DIB_RGB_COLORS, 0x00EE0086), GDI_ERROR) << "only SRCCOPY";
  // A header size this large puts the colour table past the end of the BITMAPINFO, so the call is
  // refused before any read.
  header->biSize = 0x7FFFFFFF;
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR) << "the colour table would lie outside the header";
  header->biSize = sizeof(BITMAPINFOHEADER);
  // 16 bits per pixel is refused, as are RLE8 bits and a zero width, each restored or changed one
  // field at a time so each refusal has one cause.
  header->biBitCount = 16;
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR);
  header->biBitCount = 24;
  header->biCompression = BI_RLE8;
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR);
  header->biCompression = BI_RGB;
  header->biWidth = 0;
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR);
  // A 100000 x 100000 header is refused by the size limit before any copy.
  header->biWidth = 100000;
  header->biHeight = 100000;
  EXPECT_EQ(draw(DIB_RGB_COLORS, SRCCOPY), GDI_ERROR) << "a DIB beyond the size limit is not copied";
  EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 10, 10, 0, 0, 4, 2, dib.bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
            GDI_ERROR);
  EndPage(dc);
  EndDoc(dc);
  // No refused call above may leave an image record behind.
  for (const std::string& line : recorder->Lines()) EXPECT_EQ(line.rfind("Image", 0), std::string::npos) << line;
  DeleteDC(dc);
}

// Compressed bits go to a driver that takes them as they are: whole, with any mirror in the matrix; never
// cut, never to a driver that said no, never when their own tables do not fit.
TEST(StretchDIBits, HandsCompressedImagesOverWholeOrNotAtAll) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  DOCINFOA doc{sizeof(DOCINFOA), "doc", "out.xps", nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // 4 marker bytes, 17 bytes of text and 2 more make the 23 bytes in the expected record.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 some JPEG bytes \xFF\xD9";
  // Fax bits: the header, one strip byte count, the strip.
  std::string fax(sizeof(CCITTFAXINFO) + 4 + 3, '\0');
  CCITTFAXINFO faxInfo{sizeof(CCITTFAXINFO), 4, 0, 0, 0, 2, 1};
  std::memcpy(fax.data(), &faxInfo, sizeof faxInfo);
  const DWORD stripSize = 3;
  std::memcpy(fax.data() + sizeof faxInfo, &stripSize, 4);
  // One byte short, so the 3-byte strip that the count announces runs past the end of the bits.
  std::string faxShort = fax.substr(0, fax.size() - 1);

  // The header says 4x2 with the compression given and biSizeImage equal to the bit length. The
  // destination is at (100, 200) and 50 dots high.
  auto draw = [&](DWORD compression, const std::string& bits, int destWidth, int srcX, int srcWidth) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 2, 1, 0, compression, static_cast<DWORD>(bits.size()), 0, 0, 0, 0};
    return StretchDIBits(dc, 100, 200, destWidth, 50, srcX, 0, srcWidth, 2, bits.data(), &info, DIB_RGB_COLORS,
                         SRCCOPY);
  };
  // name | driver takes compressed images | compression | bits | destination width | source x, width |
  // result | the record made, "" for none
  struct EncodedCase {
    const char* name;
    bool takes;
    DWORD compression;
    const std::string& bits;
    int destWidth, srcX, srcWidth;
    int result;
    std::string record;
  };
  // "part of the image" asks for source columns 1..3 of 4. Compressed bits cannot be cut, so it
  // fails even for a driver that takes them.
  const EncodedCase kEncodedCases[] = {
      {"JPEG", true, BI_JPEG, jpeg, 400, 0, 4, 2,
       "Image jpeg 4x2 bytes=23 crc=* matrix=[400.000 0.000 0.000 50.000 100.000 200.000] opacity=1.000"},
      {"JPEG mirrored", true, BI_JPEG, jpeg, -400, 0, 4, 2,
       "Image jpeg 4x2 bytes=23 crc=* matrix=[-400.000 0.000 0.000 50.000 100.000 200.000] opacity=1.000"},
      {"fax strips", true, BI_CCITTFAX, fax, 400, 0, 4, 2,
       "Image ccitt4 4x2 strips=1 bytes=3 crc=* matrix=[400.000 0.000 0.000 50.000 100.000 200.000] opacity=1.000"},
      {"a driver that said no", false, BI_JPEG, jpeg, 400, 0, 4, GDI_ERROR, ""},
      {"part of the image", true, BI_PNG, jpeg, 400, 1, 3, GDI_ERROR, ""},
      {"fax strip past the bits", true, BI_CCITTFAX, faxShort, 400, 0, 4, GDI_ERROR, ""},
      {"zero width draws nothing", true, BI_JPEG, jpeg, 0, 0, 4, 0, ""},
  };
  for (const EncodedCase& c : kEncodedCases) {
    SCOPED_TRACE(c.name);
    // The recorder lives across the cases, so each case sets whether it takes compressed images.
    recorder->TakeEncoded(c.takes);
    // Only lines added by this call are checked, so earlier cases cannot hide or supply a record.
    const size_t before = recorder->Lines().size();
    EXPECT_EQ(draw(c.compression, c.bits, c.destWidth, c.srcX, c.srcWidth), c.result);
    if (c.record.empty()) {
      EXPECT_EQ(recorder->Lines().size(), before);
    } else {
      ASSERT_EQ(recorder->Lines().size(), before + 1);
      // The crc value depends on the bytes, so it is masked to "crc=*" to match the table.
      const std::string line = std::regex_replace(recorder->Lines().back(), std::regex("crc=[0-9a-f]+"), "crc=*");
      EXPECT_EQ(line, c.record);
    }
  }
  EndPage(dc);
  EndDoc(dc);
  DeleteDC(dc);
}

}  // namespace
