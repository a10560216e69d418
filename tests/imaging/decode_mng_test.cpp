#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "imaging/decoders.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"

namespace imaging {
namespace {

using readers_test::Bytes;
using readers_test::Decode;

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Bytes typed;
  typed.Text(type).Append(data.v);
  out.Be32(static_cast<uint32_t>(data.Size())).Append(typed.v);
  out.Be32(static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), typed.v.data(), static_cast<uInt>(typed.Size()))));
}

// An MNG of the given size holding `images` copies of an 8 x 8 PNG, one after the other.
std::vector<uint8_t> MngFile(uint32_t width, uint32_t height, int images) {
  Bytes out;
  out.U8(0x8A).Text("MNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  Bytes header;
  header.Be32(width).Be32(height).Be32(1).Be32(0).Be32(0).Be32(0).Be32(1);
  Chunk(out, "MHDR", header);
  const std::vector<uint8_t> png = image_fixtures::PngFile(image_fixtures::PngSpec{});
  for (int i = 0; i < images; ++i) out.v.insert(out.v.end(), png.begin() + 8, png.end());
  Chunk(out, "MEND", Bytes{});
  return out.v;
}

// A 16 x 16 JNG: colour JPEG data with a JPEG alpha channel (colour type 14), either stream baseline or
// progressive, or without alpha (colour type 10).
std::vector<uint8_t> JngFile(bool progressiveColour, bool withAlpha, bool progressiveAlpha) {
  image_fixtures::JpegSpec colourSpec;
  colourSpec.pattern = true;
  colourSpec.progressive = progressiveColour;
  image_fixtures::JpegSpec alphaSpec = colourSpec;
  alphaSpec.components = 1;
  alphaSpec.jfif = false;
  alphaSpec.progressive = progressiveAlpha;
  Bytes out;
  out.U8(0x8B).Text("JNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  Bytes header;
  header.Be32(16).Be32(16).U8(withAlpha ? 14 : 10).U8(8).U8(8).U8(progressiveColour ? 8 : 0);
  header.U8(withAlpha ? 8 : 0).U8(withAlpha ? 8 : 0).U8(0).U8(0);
  Chunk(out, "JHDR", header);
  if (withAlpha) Chunk(out, "JDAA", Bytes{image_fixtures::JpegFile(alphaSpec)});
  Chunk(out, "JDAT", Bytes{image_fixtures::JpegFile(colourSpec)});
  Chunk(out, "IEND", Bytes{});
  return out.v;
}

// libmng shows baseline and progressive JNGs but not a progressive alpha channel; those come through libjpeg
// and must look exactly as libmng would have shown them.
TEST(DecodeMng, JngPicturesLookAlikeWhicheverLibraryReadsThem) {
  const auto reference = Decode(DecodeMng, JngFile(false, true, false));
  ASSERT_TRUE(reference.ok);
  const auto opaque = Decode(DecodeMng, JngFile(false, false, false));
  ASSERT_TRUE(opaque.ok);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const readers_test::Decoded& expected;
  };
  const Case kCases[] = {
      {"progressive colour, baseline alpha", JngFile(true, true, false), reference},
      {"baseline colour, progressive alpha", JngFile(false, true, true), reference},
      {"progressive colour and alpha", JngFile(true, true, true), reference},
      {"progressive colour, no alpha", JngFile(true, false, false), opaque},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Decode(DecodeMng, c.file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.frameCount, 1);
    ASSERT_EQ(decoded.dib.BitCount(), 24);
    EXPECT_EQ(decoded.dib.bits, c.expected.dib.bits);
  }
  // The libjpeg path checks what libmng checks: a damaged chunk or a second frame fails.
  std::vector<uint8_t> damaged = JngFile(false, true, true);
  damaged[36 + 8 + 20] ^= 0xFF;  // inside the JDAA data, after JHDR
  EXPECT_FALSE(Decode(DecodeMng, damaged).ok);
  EXPECT_FALSE(Decode(DecodeMng, JngFile(false, true, true), 1).ok);
}

TEST(DecodeMng, FramesAreWhatPlayingToTheEndShows) {
  const std::vector<uint8_t> file = MngFile(8, 8, 3);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const readers_test::Decoded d = Decode(DecodeMng, file, frame);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.frameCount, 3);
    EXPECT_EQ(d.dib.Width(), 8);
    EXPECT_EQ(d.dib.Height(), 8);
    EXPECT_EQ(d.dib.BitCount(), 24);
    EXPECT_EQ(d.info.dpiX, 96);
  }
  EXPECT_FALSE(Decode(DecodeMng, file, 3).ok);
  EXPECT_FALSE(Decode(DecodeMng, file, -1).ok);
}

TEST(DecodeMng, AnAnimationWithoutImagesIsOneWhiteFrame) {
  const readers_test::Decoded d = Decode(DecodeMng, MngFile(4, 2, 0));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.frameCount, 1);
  EXPECT_EQ(readers_test::PixelRgb(d.dib, 3, 1), 0xFFFFFFu);
}

TEST(DecodeMng, RefusedFiles) {
  std::vector<uint8_t> truncated = MngFile(8, 8, 1);
  truncated.resize(40);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"a PNG is not an MNG", image_fixtures::PngFile(image_fixtures::PngSpec{})},
      {"100000 x 100000 canvas", MngFile(100000, 100000, 1)},
      {"truncated before the first image", truncated},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(DecodeMng, c.bytes).ok);
  }
}

}  // namespace
}  // namespace imaging
