// The ICO reader: images as frames, the AND mask ignored, the source's resolution kept, and directories that
// are not icons (TGA files share their first bytes) refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"
#include "tests/imaging/readers_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::IconFile;
using readers_test::IconImage;
using readers_test::InfoHeader;
using readers_test::PixelRgb;

const std::vector<uint8_t> kTwoImages = IconFile({
    // 2 × 2 at 8 bits: red, green over blue, white.
    IconImage(2, 2, 8, std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {2, 3, 0, 0, 0, 1, 0, 0}),
    // 1 × 1 at 32 bits with an alpha of 0.
    IconImage(1, 1, 32, {}, {0x30, 0x20, 0x10, 0x00}),
});

TEST(ReadersIco, EachImageIsAFrame) {
  imaging::FrameInfo info;
  info.dpiX = 150;
  info.dpiY = 151;
  imaging::Dib dib;
  ASSERT_TRUE(imaging::DecodeIco(kTwoImages.data(), kTwoImages.size(), info, dib));
  EXPECT_EQ(info.frameCount, 2);
  EXPECT_EQ(dib.Width(), 2);
  EXPECT_EQ(dib.Height(), 2);  // the directory height counts the mask; the picture does not
  EXPECT_EQ(dib.BitCount(), 8);
  EXPECT_EQ(PixelRgb(dib, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelRgb(dib, 1, 1), 0xFFFFFFu);
  // Icons carry no resolution: the source's stays.
  EXPECT_EQ(info.dpiX, 150);
  EXPECT_EQ(info.dpiY, 151);

  const auto second = Decode(imaging::DecodeIco, kTwoImages, 1);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.dib.BitCount(), 24);
  EXPECT_EQ(PixelRgb(second.dib, 0, 0), 0x102030u);  // colour kept although fully transparent

  for (int32_t frame : {2, -1, 1 << 30}) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(Decode(imaging::DecodeIco, kTwoImages, frame).ok);
  }
}

TEST(ReadersIco, NonIconDirectoriesAreRefused) {
  std::vector<uint8_t> badOffset = kTwoImages;
  badOffset[6 + 12 + 3] = 0xF0;  // the selected first entry's offset far past the end
  std::vector<uint8_t> badType = kTwoImages;
  badType[2] = 3;
  std::vector<uint8_t> notAnImage = kTwoImages;
  notAnImage[6 + 32] = 7;  // first image's header size
  // A true-colour TGA header: 00 00 02 00 reads as a cursor directory with no entries.
  Bytes tga;
  tga.U8(0).U8(0).U8(2).Fill(9, 0).Le16(2).Le16(1).U8(24).U8(0).Fill(6, 0x40);
  readers_test::ExpectRefused(imaging::DecodeIco, {
      {"entry-offset-outside", badOffset}, {"type-3", badType}, {"image-without-header", notAnImage},
      {"tga-header", tga.v},             {"directory-cut", std::vector<uint8_t>(kTwoImages.begin(), kTwoImages.begin() + 20)},
  });
}

// A damaged entry fails its own frame only; the others load and the count stays the directory's.
TEST(ReadersIco, ADamagedEntryFailsOnlyItsFrame) {
  const std::vector<uint8_t> image = IconImage(1, 1, 24, {}, {0x30, 0x20, 0x10, 0x00});
  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& file, size_t entry);
  };
  const Damage kDamages[] = {
      {"offset past the end", [](std::vector<uint8_t>& file, size_t entry) { file[6 + 16 * entry + 15] = 0x7F; }},
      {"data all zero", [](std::vector<uint8_t>& file, size_t entry) {
         const size_t offset = imaging::reader::Le32(file.data() + 6 + 16 * entry + 12);
         const size_t length = imaging::reader::Le32(file.data() + 6 + 16 * entry + 8);
         std::fill(file.begin() + static_cast<std::ptrdiff_t>(offset),
                   file.begin() + static_cast<std::ptrdiff_t>(offset + length), 0);
       }},
  };
  for (const Damage& damage : kDamages) {
    for (size_t damaged = 0; damaged < 3; ++damaged) {
      SCOPED_TRACE(std::string(damage.name) + ", entry " + std::to_string(damaged));
      std::vector<uint8_t> file = IconFile({image, image, image});
      damage.apply(file, damaged);
      for (int32_t frame = 0; frame < 3; ++frame) {
        const auto decoded = Decode(imaging::DecodeIco, file, frame);
        EXPECT_EQ(decoded.ok, static_cast<size_t>(frame) != damaged) << "frame " << frame;
        if (decoded.ok) {
          EXPECT_EQ(decoded.info.frameCount, 3);
          EXPECT_EQ(PixelRgb(decoded.dib, 0, 0), 0x102030u);
        }
      }
    }
  }
}

// Alpha as 0xAA000000 | colour, for the decoder that keeps it.
uint32_t PixelArgb(const imaging::Dib& dib, int x, int y) {
  const uint32_t alpha = dib.BitCount() == 32 ? dib.TopRow(y)[4 * x + 3] : 0xFF;
  return (alpha << 24) | PixelRgb(dib, x, y);
}

TEST(ReadersIco, KeptTransparencyComesFromTheAlphaChannelOrElseTheMask) {
  // Rows bottom-up; the mask's rows are 4 bytes, bit 7 of the first byte is the left pixel.
  const std::vector<uint32_t> kPalette = {0xFF0000, 0x00FF00};
  // name: row; the icon; its two pixels (left, right of a 2 x 1 image) as 0xAARRGGBB; bits per pixel.
  struct Case {
    const char* name;
    std::vector<uint8_t> icon;
    uint32_t left, right;
    int bitCount;
  };
  const Case kCases[] = {
      {"mask clears the left pixel", IconFile({IconImage(2, 1, 8, kPalette, {0, 1, 0, 0}, {0x80, 0, 0, 0})}),
       0x00000000, 0xFF00FF00, 32},
      {"mask all zero: as for a page", IconFile({IconImage(2, 1, 8, kPalette, {0, 1, 0, 0}, {0, 0, 0, 0})}),
       0xFFFF0000, 0xFF00FF00, 8},
      {"32 bits: the alpha channel, not the mask",
       IconFile({IconImage(2, 1, 32, {}, {0x30, 0x20, 0x10, 0x80, 0x01, 0x02, 0x03, 0x00}, {0, 0, 0, 0})}),
       0x80102030, 0x00030201, 32},
      {"32 bits with alpha 0 everywhere: the mask",
       IconFile({IconImage(2, 1, 32, {}, {0x30, 0x20, 0x10, 0x00, 0x01, 0x02, 0x03, 0x00}, {0x40, 0, 0, 0})}),
       0xFF102030, 0x00000000, 32},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto kept = Decode(imaging::DecodeIcoWithAlpha, c.icon);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.dib.BitCount(), c.bitCount);
    const uint32_t want[2] = {c.left, c.right};
    for (int x = 0; x < 2; ++x) {
      // A transparent pixel's colour is not part of the contract, its alpha is.
      const uint32_t got = PixelArgb(kept.dib, x, 0);
      EXPECT_EQ(got >> 24, want[x] >> 24) << x;
      if (want[x] >> 24 != 0) {
        EXPECT_EQ(got & 0xFFFFFF, want[x] & 0xFFFFFF) << x;
      }
    }
    const auto page = Decode(imaging::DecodeIco, c.icon);
    ASSERT_TRUE(page.ok);
    EXPECT_NE(page.dib.BitCount(), 32);
  }
}

}  // namespace
