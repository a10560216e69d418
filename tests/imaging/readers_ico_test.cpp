// The ICO reader: images as frames, the AND mask ignored, the source's resolution kept, and directories that
// are not icons (TGA files share their first bytes) refused.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "tests/imaging/readers_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::InfoHeader;
using readers_test::PixelRgb;

// An icon image: header with the doubled height, colour table, colour rows, then an all-ones AND mask
// (fully transparent, which must not matter).
std::vector<uint8_t> IconImage(int width, int height, int bitCount, const std::vector<uint32_t>& palette,
                               const std::vector<uint8_t>& rows) {
  Bytes image = InfoHeader(width, 2 * height, bitCount, 0, 0, 0, static_cast<uint32_t>(palette.size()));
  for (uint32_t rgb : palette) image.U8(rgb & 0xFF).U8((rgb >> 8) & 0xFF).U8(rgb >> 16).U8(0);
  image.Append(rows);
  image.Fill(static_cast<size_t>(4 * height), 0xFF);
  return image.v;
}

std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images) {
  Bytes file;
  file.Le16(0).Le16(1).Le16(static_cast<unsigned>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& image : images) {
    file.U8(0).U8(0).U8(0).U8(0).Le16(1).Le16(0).Le32(static_cast<uint32_t>(image.size())).Le32(offset);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const auto& image : images) file.Append(image);
  return file.v;
}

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
  badOffset[6 + 16 + 12] = 0xF0;  // second entry's offset far past the end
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

}  // namespace
