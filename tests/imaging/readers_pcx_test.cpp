// The PCX reader: plane layouts, runs that cross lines and planes, palettes from the header and from the end
// of the file, and the resolution fields reported exactly as stored.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::PixelRgb;

struct PcxHeader {
  unsigned encoding = 1;
  unsigned bits = 8;
  unsigned planes = 1;
  unsigned width = 2;
  unsigned height = 2;
  unsigned bytesPerLine = 2;
  unsigned dpiX = 300;
  unsigned dpiY = 150;
  std::vector<uint8_t> palette16;  // header palette, red/green/blue triples
};

std::vector<uint8_t> PcxFile(const PcxHeader& h, const std::vector<uint8_t>& data,
                             const std::vector<uint8_t>& trailer = {}) {
  Bytes f;
  f.U8(0x0A).U8(5).U8(h.encoding).U8(h.bits).Le16(0).Le16(0).Le16(h.width - 1).Le16(h.height - 1);
  f.Le16(h.dpiX).Le16(h.dpiY);
  std::vector<uint8_t> palette = h.palette16;
  palette.resize(48, 0);
  f.Append(palette).U8(0).U8(h.planes).Le16(h.bytesPerLine).Le16(1);
  f.Fill(128 - f.Size(), 0);
  return f.Append(data).Append(trailer).v;
}

TEST(ReadersPcx, PlaneLayoutsAndPalettes) {
  // 256-colour table at the end: index i is (i, 255 - i, 7).
  std::vector<uint8_t> trailer{12};
  for (int i = 0; i < 256; ++i) trailer.insert(trailer.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
  const std::vector<uint8_t> ega{0, 0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int outBits;
    uint32_t topLeft;
    uint32_t bottomRight;
  };
  const Case kCases[] = {
      // 1 bit: 0 black, 1 white. Row bytes: 0x80 (first pixel white), 0x40.
      {"1b-1plane", PcxFile({1, 1, 1, 2, 2, 2}, {0x80, 0, 0x40, 0}), 1, 0xFFFFFF, 0xFFFFFF},
      // 1 bit × 4 planes: pixel 0 of row 0 has planes 0 and 2 set, index 5; the header palette gives 50,0,0.
      {"1b-4planes", PcxFile({1, 1, 4, 2, 2, 2, 300, 150, ega}, {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}), 4,
       0x320000, 0x280000},
      {"4b-1plane", PcxFile({1, 4, 1, 2, 2, 2, 300, 150, ega}, {0x30, 0, 0x04, 0}), 4, 0x1E0000, 0x280000},
      {"8b-with-trailing-palette", PcxFile({1, 8, 1, 2, 2, 2}, {5, 6, 7, 9}, trailer), 8, 0x05FA07, 0x09F607},
      // 8 bits × 3 planes: a line holds the red, then green, then blue bytes of its pixels.
      {"8b-3planes", PcxFile({1, 8, 3, 2, 2, 2}, {0xC2, 255, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), 24,
       0xFF0000, 0x224466},
      // True colour in one plane: red, green, blue (and alpha, dropped) per pixel, lines padded to even length.
      {"24b-1plane", PcxFile({0, 24, 1, 2, 2, 6}, {255, 0, 0, 1, 2, 3, 4, 5, 6, 0x22, 0x44, 0x66}), 24, 0xFF0000,
       0x224466},
      {"24b-1plane-rle", PcxFile({1, 24, 1, 2, 2, 6}, {0xC1, 255, 0, 0, 1, 2, 3, 0xC3, 4, 0x22, 0x44, 0x66}), 24,
       0xFF0000, 0x224466},
      {"32b-1plane", PcxFile({0, 32, 1, 2, 2, 8}, {255, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0, 0x22, 0x44, 0x66, 0}), 24,
       0xFF0000, 0x224466},
      // A run of 4 covers both lines; uncompressed data keeps bytes that look like run counts.
      {"run-crossing-lines", PcxFile({1, 8, 1, 2, 2, 2}, {0xC4, 9}, trailer), 8, 0x09F607, 0x09F607},
      {"uncompressed", PcxFile({0, 8, 1, 2, 2, 2}, {0xC4, 9, 200, 201}, trailer), 8, 0xC43B07, 0xC93607},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto d = Decode(imaging::DecodePcx, c.file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.BitCount(), c.outBits);
    EXPECT_EQ(PixelRgb(d.dib, 0, 0), c.topLeft);
    EXPECT_EQ(PixelRgb(d.dib, 1, 1), c.bottomRight);
    EXPECT_EQ(d.info.frameCount, 0);
  }
}

TEST(ReadersPcx, ResolutionFieldsAreReportedAsStoredZeroIncluded) {
  // Columns: stored horizontal and vertical resolution fields; they are what the decoder reports.
  const unsigned kCases[][2] = {{0, 0}, {300, 150}, {65535, 1}, {0, 72}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c[0] << "x" << c[1]);
    PcxHeader h{1, 1, 1, 2, 2, 2, c[0], c[1]};
    const auto d = Decode(imaging::DecodePcx, PcxFile(h, {0, 0, 0, 0}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.dpiX, static_cast<int32_t>(c[0]));
    EXPECT_EQ(d.info.dpiY, static_cast<int32_t>(c[1]));
  }
}

TEST(ReadersPcx, ShortLinesAndCutDataDecodeSanely) {
  // A line length of 0 is read as the width's bytes; data that stops early leaves the rest black.
  const auto zeroLine = Decode(imaging::DecodePcx, PcxFile({1, 8, 1, 2, 2, 0}, {5, 6, 7, 8}));
  ASSERT_TRUE(zeroLine.ok);
  EXPECT_EQ(zeroLine.dib.Width(), 2);
  const auto cut = Decode(imaging::DecodePcx, PcxFile({1, 8, 1, 4, 4, 4}, {0xC5, 1}));
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(cut.dib.TopRow(3)[3], 0);
}

TEST(ReadersPcx, BadFilesAreRefused) {
  std::vector<uint8_t> notPcx = PcxFile({}, {0, 0, 0, 0});
  notPcx[0] = 0x0B;
  std::vector<uint8_t> backwards = PcxFile({}, {0, 0, 0, 0});
  backwards[8] = 0;
  backwards[4] = 5;  // xMax 0 < xMin 5
  const std::vector<uint8_t> whole = PcxFile({}, {0, 0, 0, 0});
  readers_test::ExpectRefused(imaging::DecodePcx, {
      {"not-pcx", notPcx},
      {"x-max-before-x-min", backwards},
      {"8b-2planes", PcxFile({1, 8, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"16-bits", PcxFile({1, 16, 1, 2, 2, 4}, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"huge-with-no-data", PcxFile({1, 8, 3, 65535, 65535, 65535}, {0xFF, 0})},
      {"far-too-little-data", PcxFile({1, 8, 1, 4096, 4096, 4096}, std::vector<uint8_t>(100, 0xFF))},
      {"header-cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)},
  });
}

// Rows read a band at a time are the decoder's rows for every plane layout, with runs that cross rows and planes
// (each file's rows hold about 17 MB decoded, past one band).
TEST(StreamPcx, BandsHoldTheDecodersRows) {
  struct Case {
    const char* name;
    unsigned encoding;
    unsigned bits;
    unsigned planes;
    unsigned width;  // about 4,100 bytes a decoded row
    unsigned bytesPerLine;
  };
  const Case kCases[] = {
      {"1-bit", 1, 1, 1, 32800, 4100},        {"1-bit-4-planes", 1, 1, 4, 8200, 1026},
      {"8-bit-table-at-end", 1, 8, 1, 4100, 4100}, {"8-bit-uncompressed", 0, 8, 1, 4100, 4100},
      {"24-bit-3-planes", 1, 8, 3, 1366, 1366},
  };
  constexpr unsigned kHeight = 4200;
  uint32_t seed = 4242;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PcxHeader h{c.encoding, c.bits, c.planes, c.width, kHeight, c.bytesPerLine};
    std::vector<uint8_t> data(size_t{c.bytesPerLine} * c.planes * kHeight);
    for (uint8_t& b : data) b = next();
    std::vector<uint8_t> trailer{12};
    for (int i = 0; i < 3 * 256; ++i) trailer.push_back(next());
    const std::vector<uint8_t> file = PcxFile(h, data, trailer);
    row_stream_test::ExpectStreamedAsDecoded(row_stream_test::Stream(imaging::StreamPcx, file),
                                             Decode(imaging::DecodePcx, file));
  }
}

}  // namespace
