/*
 * Tests the DIB helpers. CheckFrameSize must accept or refuse a frame by width, height and depth,
 * counting padded rows and guarding against overflow. AllocateDib must write a 40-byte header,
 * padded bottom-up rows and a palette sized to the depth, and a refused allocation must leave an
 * existing Dib as it was. PixelIndex and SetPixelIndex must read and write packed pixels with the
 * leftmost pixel in the high bits.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/decoders.h"
#include "imaging/dib.h"

namespace imaging {
namespace {

TEST(CheckFrameSize, AcceptsAndRefusesByTheSizeRule) {
  // name, width, height, bits per pixel, accepted
  struct Case {
    const char* name;
    int64_t width;
    int64_t height;
    int bitCount;
    bool accepted;
  };
  // The cases match a limit of 268435456 bytes of padded rows: 16384 x 16384 at 8 bits is exactly
  // that, while 8192 pixels counted at 24 bits make 24576-byte rows, and 10923 of them are
  // 268443648 bytes, just over.
  const Case kCases[] = {
      {"one pixel", 1, 1, 1, true},
      {"A4 at 300 dpi, 24 bits", 2480, 3508, 24, true},
      {"exactly the limit at 8 bits", 16384, 16384, 8, true},
      {"one row over the limit at 8 bits", 16384, 16385, 8, false},
      {"16 bits count as 24 and pass the limit", 8192, 10923, 16, false},
      {"2 bits count as 4", 32768, 16384, 2, true},
      {"3 bits count as 4 and pass the limit", 32768, 16385, 3, false},
      {"zero width", 0, 10, 8, false},
      {"zero height", 10, 0, 8, false},
      {"negative width", -5, 10, 8, false},
      {"zero bits", 10, 10, 0, false},
      {"100000 x 100000 x 24 overflows 32 bits", 100000, 100000, 24, false},
      {"product wraps to a small 32-bit value", 65536, 65537, 1, false},
      {"huge sides", INT64_MAX, INT64_MAX, 24, false},
      // Rows are padded to 4 bytes: a 1-pixel-wide 1-bit frame stores 32 bits per row.
      {"narrow tall frame whose padded rows exceed the limit", 1, 1 << 30, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckFrameSize(c.width, c.height, c.bitCount), c.accepted);
  }
}

TEST(AllocateDib, MakesPaddedBottomUpRowsAndPalette) {
  struct Case {
    const char* name;
    int width;
    int height;
    int bitCount;
    size_t stride;
    size_t paletteSize;
  };
  // Rows pad to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8, 9 pixels at 4 bits need 5 and
  // take 8, and 3 pixels at 24 bits need 9 and take 12; palettes hold 2 to the power of the depth
  // entries, none at 24 bits.
  const Case kCases[] = {
      {"1 bit", 33, 2, 1, 8, 2},
      {"4 bits", 9, 3, 4, 8, 16},
      {"8 bits", 5, 1, 8, 8, 256},
      {"24 bits", 3, 4, 24, 12, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Dib dib;
    ASSERT_TRUE(AllocateDib(dib, c.width, c.height, c.bitCount));
    EXPECT_EQ(dib.header.biSize, 40u);
    EXPECT_EQ(dib.Width(), c.width);
    EXPECT_EQ(dib.Height(), c.height);
    EXPECT_EQ(dib.header.biPlanes, 1);
    EXPECT_EQ(dib.header.biCompression, BI_RGB);
    EXPECT_EQ(dib.Stride(), c.stride);
    EXPECT_EQ(dib.bits.size(), c.stride * c.height);
    EXPECT_EQ(dib.palette.size(), c.paletteSize);
  }
}

TEST(AllocateDib, RefusalLeavesTheTargetUntouched) {
  Dib dib;
  ASSERT_TRUE(AllocateDib(dib, 2, 2, 8));
  // Marks a byte so the checks below can show the refused calls left the bits alone.
  dib.bits[0] = 7;
  EXPECT_FALSE(AllocateDib(dib, 100000, 100000, 24));
  EXPECT_FALSE(AllocateDib(dib, 2, 2, 16));  // only stored depths are allocated
  EXPECT_EQ(dib.Width(), 2);
  EXPECT_EQ(dib.bits[0], 7);
}

TEST(PixelIndex, ReadsPackedPixelsLeftmostInTheHighBits) {
  // Bits 10110010 01001100: at 2 bits, pixel 1 is the second pair of the first byte, 11 = 3; at 4
  // bits, pixel 3 is the low nibble of 0x4C, 12; at 1 bit, pixel 9 is the second bit of 0x4C, 1.
  const uint8_t row[] = {0b10110010, 0x4C};
  struct Case {
    int bitCount;
    int64_t x;
    unsigned index;
  };
  const Case kCases[] = {
      {1, 0, 1}, {1, 1, 0}, {1, 2, 1}, {1, 6, 1}, {1, 7, 0}, {1, 9, 1},  {2, 0, 2},  {2, 1, 3},
      {2, 3, 2}, {2, 5, 0}, {4, 0, 11}, {4, 1, 2}, {4, 2, 4}, {4, 3, 12}, {8, 0, 0xB2}, {8, 1, 0x4C},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, pixel " << c.x);
    EXPECT_EQ(PixelIndex(row, c.x, c.bitCount), c.index);
  }
}

TEST(SetPixelIndex, ReplacesOnePixelAndLeavesItsNeighbours) {
  struct Case {
    int bitCount;
    int64_t x;
    unsigned index;
    uint8_t before[2];
    uint8_t after[2];
  };
  // At 1 bit, pixel 9 is the second-highest bit of byte 1, so setting it gives 0x40; at 8 bits,
  // 0x1FE keeps only its low byte, 0xFE.
  const Case kCases[] = {
      {1, 0, 1, {0x00, 0x00}, {0x80, 0x00}},
      {1, 0, 0, {0xFF, 0xFF}, {0x7F, 0xFF}},  // clears a set pixel, not only sets
      {1, 9, 1, {0x00, 0x00}, {0x00, 0x40}},
      {1, 3, 2, {0xFF, 0x00}, {0xEF, 0x00}},  // index masked to the depth: 2 stores 0
      {4, 0, 0x5, {0xFF, 0xFF}, {0x5F, 0xFF}},
      {4, 1, 0x5, {0xFF, 0xFF}, {0xF5, 0xFF}},
      {4, 3, 0x1A, {0x00, 0x00}, {0x00, 0x0A}},  // masked to 4 bits
      {8, 1, 0x1FE, {0x12, 0x34}, {0x12, 0xFE}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, pixel " << c.x << ", index " << c.index);
    uint8_t row[2] = {c.before[0], c.before[1]};
    SetPixelIndex(row, c.x, c.bitCount, c.index);
    EXPECT_EQ(row[0], c.after[0]);
    EXPECT_EQ(row[1], c.after[1]);
    // Reading the pixel back must give the index masked to the depth: 0x1A at 4 bits reads as 0xA.
    EXPECT_EQ(PixelIndex(row, c.x, c.bitCount), c.index & ((1u << c.bitCount) - 1));
  }
}

}  // namespace
}  // namespace imaging
