#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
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

// 16 x 16 12-bit JPEG streams of four flat 8 x 8 blocks, made with DCMTK (a DICOM file from dump2dcm,
// compressed by `dcmcjpeg +ee +q 100`, the stream taken out with `dcmdump +W`): grey, and JFIF YCbCr.
std::vector<uint8_t> Jpeg12(const char* name) {
  std::vector<uint8_t> bytes = readers_test::ReadFileBytes(std::string(TESSALY_TEST_DATA) + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// A 16 x 16 JNG of the given colour type and sample depth whose JDAT streams are `images` in order, separated
// by JSEP (sample depth 20: the 8-bit image, then the 12-bit one); with an 8-bit JPEG alpha channel for colour
// type 14.
std::vector<uint8_t> JngOf(uint8_t colourType, uint8_t sampleDepth, const std::vector<std::vector<uint8_t>>& images) {
  Bytes out;
  out.U8(0x8B).Text("JNG").U8(0x0D).U8(0x0A).U8(0x1A).U8(0x0A);
  const bool withAlpha = colourType == 14;
  Bytes header;
  header.Be32(16).Be32(16).U8(colourType).U8(sampleDepth).U8(8).U8(0);
  header.U8(withAlpha ? 8 : 0).U8(withAlpha ? 8 : 0).U8(0).U8(0);
  Chunk(out, "JHDR", header);
  if (withAlpha) {
    image_fixtures::JpegSpec alphaSpec;
    alphaSpec.components = 1;
    alphaSpec.jfif = false;
    alphaSpec.fill = 128;
    Chunk(out, "JDAA", Bytes{image_fixtures::JpegFile(alphaSpec)});
  }
  for (size_t i = 0; i < images.size(); ++i) {
    if (i > 0) Chunk(out, "JSEP", Bytes{});
    Chunk(out, "JDAT", Bytes{images[i]});
  }
  Chunk(out, "IEND", Bytes{});
  return out.v;
}

// The colour of each 8 x 8 block, left to right and top to bottom, as 0xRRGGBB.
std::vector<uint32_t> BlockColours(const imaging::Dib& dib) {
  std::vector<uint32_t> colours;
  for (int y : {3, 11})
    for (int x : {3, 11}) colours.push_back(readers_test::PixelRgb(dib, x, y));
  return colours;
}

bool NearColour(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

// JNG image data comes in 8 bits, 12 bits, or both (sample depth 20). The 8-bit build of libjpeg reads the
// first, the 8-bit image of the third, and 12-bit data goes to FFmpeg's decoder; every variant shows the
// picture it holds.
TEST(DecodeMng, JngSampleDepths) {
  image_fixtures::JpegSpec eightBitSpec;
  eightBitSpec.pattern = true;
  const std::vector<uint8_t> eightBit = image_fixtures::JpegFile(eightBitSpec);
  const auto reference = Decode(DecodeMng, JngOf(10, 8, {eightBit}));
  ASSERT_TRUE(reference.ok);
  const std::vector<uint8_t> twelveBitColour = Jpeg12("jpeg12-ycbcr-blocks.jpg");
  const std::vector<uint8_t> twelveBitGrey = Jpeg12("jpeg12-grey-blocks.jpg");
  // The YCbCr fixture holds 12-bit RGB (3200, 800, 400), (600, 3000, 1000), (500, 900, 3500), (2048, 2048,
  // 2048); the grey one 0, 1008, 2032, 4079 (as DCMTK's and FFmpeg's decoders both read it). Scaled to 8 bits:
  const std::vector<uint32_t> colourBlocks = {0xC73219, 0x25BB3E, 0x1F38DA, 0x808080};
  const std::vector<uint32_t> greyBlocks = {0x000000, 0x3F3F3F, 0x7F7F7F, 0xFEFEFE};
  // Half-transparent over white: each channel c becomes about (c + 255) / 2.
  std::vector<uint32_t> colourOverWhite;
  for (uint32_t c : colourBlocks) {
    uint32_t mixed = 0;
    for (int shift : {0, 8, 16}) mixed |= ((((c >> shift) & 0xFF) * 128 + 255 * 127 + 127) / 255) << shift;
    colourOverWhite.push_back(mixed);
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint32_t> blocks;  // empty: the pixels of the 8-bit reference
  };
  const Case kCases[] = {
      {"8-bit colour", JngOf(10, 8, {eightBit}), {}},
      {"20-bit: the 8-bit image before JSEP", JngOf(10, 20, {eightBit, twelveBitColour}), {}},
      {"12-bit colour", JngOf(10, 12, {twelveBitColour}), colourBlocks},
      {"12-bit grey", JngOf(8, 12, {twelveBitGrey}), greyBlocks},
      {"12-bit colour with an 8-bit JPEG alpha channel", JngOf(14, 12, {twelveBitColour}), colourOverWhite},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastDecodeError("stale");
    const auto decoded = Decode(DecodeMng, c.file);
    EXPECT_TRUE(decoded.ok) << LastDecodeError();
    if (!decoded.ok) continue;
    EXPECT_EQ(LastDecodeError(), "");
    EXPECT_EQ(decoded.info.frameCount, 1);
    EXPECT_EQ(decoded.dib.BitCount(), 24);
    if (c.blocks.empty()) {
      EXPECT_EQ(decoded.dib.bits, reference.dib.bits);
      continue;
    }
    const std::vector<uint32_t> blocks = BlockColours(decoded.dib);
    for (size_t i = 0; i < blocks.size(); ++i)
      EXPECT_TRUE(NearColour(blocks[i], c.blocks[i])) << "block " << i << ": " << std::hex << blocks[i];
  }
}

// A JNG neither library can show fails with a reason the error report can name.
TEST(DecodeMng, UnreadableJngDataKeepsItsReason) {
  std::vector<uint8_t> cut = Jpeg12("jpeg12-ycbcr-blocks.jpg");
  cut.resize(cut.size() - 20);  // inside the scan
  std::vector<uint8_t> damaged = JngOf(10, 12, {Jpeg12("jpeg12-ycbcr-blocks.jpg")});
  damaged[60] ^= 0xFF;  // inside the JDAT data
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  const Case kCases[] = {
      {"12-bit data cut short", JngOf(10, 12, {cut}), "12-bit JPEG data cannot be decoded"},
      {"a chunk that fails its checksum", damaged, "damaged JNG file (a chunk is cut short or fails its checksum)"},
      {"sample depth 16", JngOf(10, 16, {Jpeg12("jpeg12-ycbcr-blocks.jpg")}), "unsupported JNG header"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastDecodeError({});
    EXPECT_FALSE(Decode(DecodeMng, c.file).ok);
    EXPECT_EQ(LastDecodeError(), c.reason);
  }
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
