// The Palette8 reader: its 9-byte header, red-green-blue palette entries and top-to-bottom rows.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "tests/imaging/readers_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::PixelRgb;

// Palette8File lays out a 9-byte header (little-endian 16-bit width and height, one marker byte, a
// little-endian 32-bit magic), then 256 three-byte palette entries, then the pixel bytes
// unchanged, so pixels start at byte 9 + 768 = 777.
std::vector<uint8_t> Palette8File(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                                  uint32_t magic = 0x01000000, unsigned marker = 3) {
  Bytes f;
  f.Le16(width).Le16(height).U8(marker).Le32(magic);
  // Entry i is (i, 255 - i, i / 2): index 2 gives 0x02FD01 and index 255 gives 0xFF007F, since 255
  // / 2 is 127.
  for (int i = 0; i < 256; ++i) f.U8(i).U8(255 - i).U8(i / 2);  // red, green, blue
  return f.Append(pixels).v;
}

TEST(ReadersPalette8, RowsRunTopToBottom) {
  const auto d = Decode(imaging::DecodePalette8, Palette8File(3, 2, {0, 1, 2, 10, 20, 255}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.dib.Width(), 3);
  EXPECT_EQ(d.dib.Height(), 2);
  EXPECT_EQ(d.dib.BitCount(), 8);
  EXPECT_EQ(PixelRgb(d.dib, 0, 0), 0x00FF00u);
  EXPECT_EQ(PixelRgb(d.dib, 2, 0), 0x02FD01u);
  // Index 255 is the last byte given, so the second stored row must come out as row 1, the lower
  // row.
  EXPECT_EQ(PixelRgb(d.dib, 2, 1), 0xFF007Fu);
  EXPECT_EQ(d.info.frameCount, 0);
}

TEST(ReadersPalette8, BadFilesAreRefused) {
  std::vector<uint8_t> paletteCut = Palette8File(1, 1, {0});
  // 300 bytes keep the 9-byte header but only 291 of the 768 palette bytes.
  paletteCut.resize(300);
  readers_test::ExpectRefused(imaging::DecodePalette8, {
      {"pixels-missing", Palette8File(3, 2, {0, 1, 2, 3, 4})},
      {"wrong-magic", Palette8File(1, 1, {0}, 0x00000001)},
      {"wrong-marker", Palette8File(1, 1, {0}, 0x01000000, 4)},
      {"zero-width", Palette8File(0, 1, {0})},
      {"largest-header-without-pixels", Palette8File(65535, 65535, {})},
      {"palette-cut", paletteCut},
  });
}

}  // namespace
