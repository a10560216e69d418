// The BMP reader: every bit depth and compression on one 2 × 2 picture, row orders and header versions, RLE
// streams that misbehave, the resolution rule, and headers that must be refused without allocating.
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace {

using readers_test::BmpFile;
using readers_test::Bytes;
using readers_test::Decode;
using readers_test::InfoHeader;
using readers_test::PixelRgb;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

Bytes WithMasks(Bytes header, uint32_t r, uint32_t g, uint32_t b) { return header.Le32(r).Le32(g).Le32(b); }

TEST(ReadersBmp, EveryDepthDecodesTheSamePicture) {
  // The picture: red, green on top; blue, white below (1-bit files can only hold two colours: see `expected`).
  struct Case {
    const char* name;
    Bytes header;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;  // bottom row first, rows padded to 4 bytes
    int outBits;
    uint32_t expected[4];  // top-left, top-right, bottom-left, bottom-right
  };
  const Case kCases[] = {
      {"pal-1b", InfoHeader(2, 2, 1), {kRed, kBlue}, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, 1, {kRed, kBlue, kBlue, kRed}},
      {"pal-2b-widened-to-4", InfoHeader(2, 2, 2), {kRed, kGreen, kBlue, kWhite}, {0xB0, 0, 0, 0, 0x10, 0, 0, 0}, 4,
       {kRed, kGreen, kBlue, kWhite}},
      {"pal-4b", InfoHeader(2, 2, 4), {kRed, kGreen, kBlue, kWhite}, {0x23, 0, 0, 0, 0x01, 0, 0, 0}, 4,
       {kRed, kGreen, kBlue, kWhite}},
      {"pal-8b", InfoHeader(2, 2, 8), {kRed, kGreen, kBlue, kWhite}, {2, 3, 0, 0, 0, 1, 0, 0}, 8,
       {kRed, kGreen, kBlue, kWhite}},
      {"rgb-16b-555", InfoHeader(2, 2, 16), {}, {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}, 24,
       {kRed, kGreen, kBlue, kWhite}},
      {"bitfields-16b-565", WithMasks(InfoHeader(2, 2, 16, 3), 0xF800, 0x07E0, 0x001F), {},
       {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}, 24, {kRed, kGreen, kBlue, kWhite}},
      {"rgb-24b", InfoHeader(2, 2, 24), {}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}, 24,
       {kRed, kGreen, kBlue, kWhite}},
      {"rgb-32b", InfoHeader(2, 2, 32), {},
       {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, 24, {kRed, kGreen, kBlue, kWhite}},
      {"bitfields-32b-red-low", WithMasks(InfoHeader(2, 2, 32, 3), 0x000000FF, 0x0000FF00, 0x00FF0000), {},
       {0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0}, 24, {kRed, kGreen, kBlue, kWhite}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto d = Decode(imaging::DecodeBmp, BmpFile(c.header, c.palette, c.pixels));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.Width(), 2);
    EXPECT_EQ(d.dib.Height(), 2);
    EXPECT_EQ(d.dib.BitCount(), c.outBits);
    EXPECT_EQ(PixelRgb(d.dib, 0, 0), c.expected[0]);
    EXPECT_EQ(PixelRgb(d.dib, 1, 0), c.expected[1]);
    EXPECT_EQ(PixelRgb(d.dib, 0, 1), c.expected[2]);
    EXPECT_EQ(PixelRgb(d.dib, 1, 1), c.expected[3]);
    EXPECT_EQ(d.info.frameCount, 0);  // a BMP never reports frames
  }
}

TEST(ReadersBmp, RowOrderAndHeaderVersionsGiveTheSamePicture) {
  const std::vector<uint32_t> palette{kRed, kGreen, kBlue, kWhite};
  // Top-down: the top row comes first.
  const auto topDown = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(2, -2, 8), palette, {0, 1, 0, 0, 2, 3, 0, 0}));
  // OS/2 1.x: a 12-byte header with 16-bit sizes and 3-byte colour table entries.
  Bytes core;
  core.Text("BM").Le32(0).Le32(0).Le32(14 + 12 + 12);
  core.Le32(12).Le16(2).Le16(2).Le16(1).Le16(8);
  for (uint32_t rgb : palette) core.U8(rgb & 0xFF).U8((rgb >> 8) & 0xFF).U8(rgb >> 16);
  core.Append({2, 3, 0, 0, 0, 1, 0, 0});
  // V5: a 124-byte header.
  Bytes v5 = InfoHeader(2, 2, 8);
  v5.v[0] = 124;
  v5.Fill(124 - 40, 0);
  const auto fromV5 = Decode(imaging::DecodeBmp, BmpFile(v5, palette, {2, 3, 0, 0, 0, 1, 0, 0}));
  const auto fromCore = Decode(imaging::DecodeBmp, core.v);
  for (const auto* d : {&topDown, &fromCore, &fromV5}) {
    ASSERT_TRUE(d->ok);
    EXPECT_EQ(PixelRgb(d->dib, 0, 0), kRed);
    EXPECT_EQ(PixelRgb(d->dib, 1, 0), kGreen);
    EXPECT_EQ(PixelRgb(d->dib, 0, 1), kBlue);
    EXPECT_EQ(PixelRgb(d->dib, 1, 1), kWhite);
  }
  // The core header has no resolution fields: 96 like a header value of 0.
  EXPECT_EQ(fromCore.info.dpiX, 96);
}

TEST(ReadersBmp, ResolutionFromPixelsPerMetre) {
  // Columns: pixels per metre in the header, dots per inch reported.
  struct Case {
    const char* name;
    int32_t ppm;
    int32_t dpi;
  };
  const Case kCases[] = {
      {"300-dpi", 11811, 300}, {"zero-gives-96", 0, 96}, {"72-dpi", 2835, 72}, {"96-dpi", 3779, 96},
      {"72.6-rounds-up", 2858, 73}, {"negative-gives-96", -100, 96}, {"one-ppm-rounds-to-0-gives-96", 1, 96},
      {"19-ppm-rounds-to-0-gives-96", 19, 96}, {"20-ppm-rounds-to-1", 20, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto d = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(1, 1, 24, 0, c.ppm, 2 * c.ppm), {}, {0, 0, 0, 0}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.dpiX, c.dpi);
  }
  const auto nonSquare = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(1, 1, 24, 0, 11811, 0), {}, {0, 0, 0, 0}));
  EXPECT_EQ(nonSquare.info.dpiX, 300);
  EXPECT_EQ(nonSquare.info.dpiY, 96);
  const auto extremes =
      Decode(imaging::DecodeBmp, BmpFile(InfoHeader(1, 1, 24, 0, INT32_MAX, INT32_MIN), {}, {0, 0, 0, 0}));
  EXPECT_EQ(extremes.info.dpiX, 54546085);
  EXPECT_EQ(extremes.info.dpiY, 96);
}

TEST(ReadersBmp, RleStreamsDrawRunsLiteralsAndDeltasAndClipHostileOnes) {
  const std::vector<uint32_t> palette{kBlack, kRed, kGreen, kBlue};
  // 4 × 3, bottom line first: a run of 4 × index 1; a literal 2 3 2 (padded); a delta of 2 then a run of
  // 3s that runs past the right edge; end of bitmap.
  const std::vector<uint8_t> rle8{4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 0, 9, 3, 0, 1};
  const auto d = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(4, 3, 8, 1), palette, rle8));
  ASSERT_TRUE(d.ok);
  const uint32_t expected[3][4] = {{kBlack, kBlack, kBlue, kBlue}, {kGreen, kBlue, kGreen, kBlack},
                                   {kRed, kRed, kRed, kRed}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelRgb(d.dib, x, y), expected[y][x]) << x << "," << y;
  }
  // RLE4: a run alternates the two nibbles.
  const auto d4 = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(4, 1, 4, 2), palette, {4, 0x12, 0, 1}));
  ASSERT_TRUE(d4.ok);
  EXPECT_EQ(PixelRgb(d4.dib, 0, 0), kRed);
  EXPECT_EQ(PixelRgb(d4.dib, 1, 0), kGreen);
  EXPECT_EQ(PixelRgb(d4.dib, 2, 0), kRed);

  // Deltas far past the frame, literal runs cut off by the end of the file, runs past the last line: the
  // decoder keeps inside the frame and keeps what it drew.
  const std::vector<std::vector<uint8_t>> hostile{
      {0, 2, 255, 255, 255, 1, 0, 2, 255, 255, 5, 2},
      {0, 255, 1, 2},
      {255, 1, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0, 255, 1, 0, 0, 255, 1},
      {},
  };
  for (const auto& stream : hostile) {
    const auto h = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(4, 3, 8, 1), palette, stream));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.dib.bits.size(), h.dib.Stride() * 3);
  }
}

TEST(ReadersBmp, IndexPastTheColourTableGivesBlack) {
  // Two table entries, pixels 1 and 200.
  const auto d = Decode(imaging::DecodeBmp, BmpFile(InfoHeader(2, 1, 8, 0, 0, 0, 2), {kRed, kWhite}, {1, 200, 0, 0}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.dib.palette.size(), 256u);
  EXPECT_EQ(PixelRgb(d.dib, 0, 0), kWhite);
  EXPECT_EQ(PixelRgb(d.dib, 1, 0), kBlack);
}

TEST(ReadersBmp, BadHeadersFailAndLeaveTheCallersStateAlone) {
  std::vector<uint8_t> notBm = BmpFile(InfoHeader(1, 1, 24), {}, {0, 0, 0, 0});
  notBm[0] = 'X';
  std::vector<uint8_t> truncated = BmpFile(InfoHeader(4, 4, 24), {}, std::vector<uint8_t>(40, 0));
  Bytes shortHeader;
  shortHeader.Le32(8).Le32(1);
  readers_test::ExpectRefused(imaging::DecodeBmp, {
      {"huge-100000x100000x24", BmpFile(InfoHeader(100000, 100000, 24), {}, {})},
      {"overflowing-height", BmpFile(InfoHeader(6, INT32_MAX, 8), {}, {0, 0, 0, 0})},
      {"height-int-min", BmpFile(InfoHeader(1, INT32_MIN, 8), {}, {0, 0, 0, 0})},
      {"zero-width", BmpFile(InfoHeader(0, 1, 24), {}, {0, 0, 0, 0})},
      {"zero-height", BmpFile(InfoHeader(1, 0, 24), {}, {0, 0, 0, 0})},
      {"negative-width", BmpFile(InfoHeader(-1, 1, 24), {}, {0, 0, 0, 0})},
      {"bit-count-3", BmpFile(InfoHeader(1, 1, 3), {}, {0, 0, 0, 0})},
      {"bit-count-30000", BmpFile(InfoHeader(1, 1, 30000), {}, {0, 0, 0, 0})},
      {"rle8-on-4-bits", BmpFile(InfoHeader(1, 1, 4, 1), {}, {0, 1})},
      {"unknown-compression", BmpFile(InfoHeader(1, 1, 8, 9), {}, {0, 0, 0, 0})},
      {"header-size-8", BmpFile(shortHeader, {}, {0, 0, 0, 0})},
      {"not-bm", notBm},
      {"truncated-pixels", truncated},
      {"file-header-only", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  });
}

TEST(ReadersBmp, KeptTransparencyComesFromTheAlphaChannel) {
  Bytes v4 = WithMasks(InfoHeader(2, 1, 32, 3), 0x00FF0000, 0x0000FF00, 0x000000FF).Le32(0xFF000000);
  v4.v[0] = 108;
  v4.Fill(108 - 56, 0);
  const std::vector<uint8_t> kPixels32 = {0x30, 0x20, 0x10, 0x80, 0x01, 0x02, 0x03, 0x00};
  // name: row; the file; bits per pixel the alpha decoder gives; its two pixels as 0xAARRGGBB.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int bitCount;
    uint32_t left, right;
  };
  const Case kCases[] = {
      {"32 bits, fourth byte", BmpFile(InfoHeader(2, 1, 32), {}, kPixels32), 32, 0x80102030, 0x00030201},
      {"32 bits, fourth byte 0 everywhere: opaque",
       BmpFile(InfoHeader(2, 1, 32), {}, {0x30, 0x20, 0x10, 0, 1, 2, 3, 0}), 24, 0xFF102030, 0xFF030201},
      {"V4 alpha mask", BmpFile(v4, {}, kPixels32), 32, 0x80102030, 0x00030201},
      {"16-bit alpha bit fields",
       BmpFile(WithMasks(InfoHeader(2, 1, 16, 6), 0x0F00, 0x00F0, 0x000F).Le32(0xF000), {}, {0x00, 0x8F, 0xF0, 0x00}),
       32, 0x88FF0000, 0x0000FF00},
      {"24 bits has none", BmpFile(InfoHeader(2, 1, 24), {}, {0x30, 0x20, 0x10, 1, 2, 3, 0, 0}), 24, 0xFF102030,
       0xFF030201},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto kept = Decode(imaging::DecodeBmpWithAlpha, c.file);
    ASSERT_TRUE(kept.ok);
    ASSERT_EQ(kept.dib.BitCount(), c.bitCount);
    const uint32_t want[2] = {c.left, c.right};
    for (int x = 0; x < 2; ++x) {
      const uint32_t alpha = c.bitCount == 32 ? kept.dib.TopRow(0)[4 * x + 3] : 0xFF;
      EXPECT_EQ((alpha << 24) | PixelRgb(kept.dib, x, 0), want[x]) << x;
    }
    const auto page = Decode(imaging::DecodeBmp, c.file);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.dib.BitCount(), 24);
  }
}

// Rows read a band at a time are the decoder's rows at every depth, in both row orders, across band edges (each
// file's rows hold about 17 MB decoded, past one band) and for a JPEG file held inside; run-length compressed
// bodies are refused with their reason.
TEST(StreamBmp, BandsHoldTheDecodersRowsAndRunLengthBodiesAreRefused) {
  struct Case {
    const char* name;
    int32_t width;  // about 4,100 bytes a decoded row
    int bitCount;
    bool bitfields;
    bool topDown;
  };
  const Case kCases[] = {
      {"1-bit", 32800, 1, false, false},   {"2-bit-top-down", 8200, 2, false, true},
      {"4-bit", 8200, 4, false, false},    {"8-bit-top-down", 4100, 8, false, true},
      {"16-bit-565", 1368, 16, true, false}, {"24-bit", 1368, 24, false, false},
      {"32-bit-top-down", 1368, 32, false, true},
  };
  constexpr int32_t kHeight = 4200;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes header = InfoHeader(c.width, c.topDown ? -kHeight : kHeight, c.bitCount, c.bitfields ? 3 : 0);
    if (c.bitfields) header = WithMasks(header, 0xF800, 0x07E0, 0x001F);
    std::vector<uint32_t> palette;
    if (c.bitCount <= 8) {
      for (int i = 0; i < (1 << c.bitCount); ++i) palette.push_back(next() & 0xFFFFFF);
    }
    const size_t stride = (static_cast<size_t>(c.width) * c.bitCount + 31) / 32 * 4;
    std::vector<uint8_t> pixels(stride * kHeight);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(next());
    const std::vector<uint8_t> file = BmpFile(header, palette, pixels);
    const auto decoded = Decode(imaging::DecodeBmp, file);
    const row_stream_test::Streamed streamed = row_stream_test::Stream(imaging::StreamBmp, file);
    row_stream_test::ExpectStreamedAsDecoded(streamed, decoded);
  }
  {
    SCOPED_TRACE("holds a JPEG");
    image_fixtures::JpegSpec jpeg;
    jpeg.width = 2100;  // bands of 2,663 rows
    jpeg.height = 4100;
    jpeg.pattern = true;
    const std::vector<uint8_t> file = BmpFile(InfoHeader(2100, 4100, 0, 4), {}, image_fixtures::JpegFile(jpeg));
    row_stream_test::ExpectStreamedAsDecoded(row_stream_test::Stream(imaging::StreamBmp, file),
                                             Decode(imaging::DecodeBmp, file));
  }
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  } kRefused[] = {
      {"rle8", BmpFile(InfoHeader(4, 3, 8, 1), {kRed, kGreen}, {4, 1, 0, 1}), "run-length"},
  };
  for (const auto& r : kRefused) {
    SCOPED_TRACE(r.name);
    const row_stream_test::Streamed refused = row_stream_test::Stream(imaging::StreamBmp, r.file);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.reason.find(r.reason), std::string::npos) << refused.reason;
  }
}

}  // namespace
