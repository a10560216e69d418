// The decoders that keep transparency, for images drawn over a page: what becomes alpha, and that frames
// without transparency, and the plain decoders, are left as they were.
#include <gtest/gtest.h>

#include <png.h>

#include <vector>

#include "imaging/decoders.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::GifColour;
using image_fixtures::GifFile;
using image_fixtures::GifImage;
using image_fixtures::GifSpec;
using image_fixtures::PngFile;
using image_fixtures::PngSpec;
using readers_test::Decode;
using readers_test::PixelRgb;

// Colour and alpha of a pixel, 0xAARRGGBB; an opaque frame without an alpha channel gives alpha 0xFF.
uint32_t PixelArgb(const Dib& dib, int x, int y) {
  const uint32_t alpha = dib.BitCount() == 32 ? dib.TopRow(y)[4 * x + 3] : 0xFF;
  return (alpha << 24) | PixelRgb(dib, x, y);
}

std::vector<uint32_t> Argb(const Dib& dib) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < dib.Width(); ++x) pixels.push_back(PixelArgb(dib, x, y));
  return pixels;
}

PngSpec TwoPixelPng(int colourType, std::vector<uint8_t> samples) {
  PngSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.colourType = colourType;
  spec.samples = std::move(samples);
  return spec;
}

TEST(DecodeWithAlpha, PngAlphaAndTransparencyChunks) {
  // Palette entry i of the fixture is (i, 255 - i, i / 2).
  PngSpec palette = TwoPixelPng(PNG_COLOR_TYPE_PALETTE, {0, 3});
  palette.paletteAlpha = {0, 255, 255, 128};
  PngSpec paletteOpaqueEntries = TwoPixelPng(PNG_COLOR_TYPE_PALETTE, {0, 9});  // index 9 has no tRNS entry
  paletteOpaqueEntries.paletteAlpha = {64};
  PngSpec grey = TwoPixelPng(PNG_COLOR_TYPE_GRAY, {10, 20});
  grey.transparentColour = {10};
  PngSpec rgb = TwoPixelPng(PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6});
  rgb.transparentColour = {4, 5, 6};
  PngSpec interlaced = TwoPixelPng(PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 0, 0, 0, 255, 128});
  interlaced.interlaced = true;
  // name: row; the PNG; every pixel as 0xAARRGGBB.
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> want;
  };
  const Case kCases[] = {
      {"RGBA: clear and half", TwoPixelPng(PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 0, 0, 0, 255, 128}),
       {0x00FF0000, 0x800000FF}},
      {"RGBA interlaced", interlaced, {0x00FF0000, 0x800000FF}},
      {"grey and alpha", TwoPixelPng(PNG_COLOR_TYPE_GRAY_ALPHA, {200, 0, 50, 255}), {0x00C8C8C8, 0xFF323232}},
      {"palette with tRNS", palette, {0x0000FF00, 0x8003FC01}},
      {"entries past tRNS are opaque", paletteOpaqueEntries, {0x4000FF00, 0xFF09F604}},
      {"grey with a transparent level", grey, {0x000A0A0A, 0xFF141414}},
      {"RGB with a transparent colour", rgb, {0xFF010203, 0x00040506}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = PngFile(c.spec);
    readers_test::Decoded kept = Decode(DecodePngWithAlpha, file);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.dib.BitCount(), 32);
    EXPECT_EQ(Argb(kept.dib), c.want);
    // The page decoder still drops it: same colours, no alpha.
    readers_test::Decoded page = Decode(DecodePng, file);
    ASSERT_TRUE(page.ok);
    EXPECT_NE(page.dib.BitCount(), 32);
    for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelRgb(page.dib, x, 0), c.want[static_cast<size_t>(x)] & 0xFFFFFF);
  }
}

TEST(DecodeWithAlpha, PngWithoutTransparencyIsDecodedAsForAPage) {
  for (int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY}) {
    SCOPED_TRACE(colourType);
    PngSpec spec;
    spec.colourType = colourType;
    spec.phys = image_fixtures::PngPhys{11811, 11811, 1};
    const std::vector<uint8_t> file = PngFile(spec);
    readers_test::Decoded kept = Decode(DecodePngWithAlpha, file);
    readers_test::Decoded page = Decode(DecodePng, file);
    ASSERT_TRUE(kept.ok && page.ok);
    EXPECT_EQ(kept.dib.header.biBitCount, page.dib.header.biBitCount);
    EXPECT_EQ(kept.dib.bits, page.dib.bits);
    EXPECT_EQ(kept.info.dpiX, 300);
  }
}

TEST(DecodeWithAlpha, PngDamagedIsRefusedAlike) {
  std::vector<uint8_t> file = PngFile(TwoPixelPng(PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 8}));
  file.resize(file.size() - 20);  // into the image data
  EXPECT_FALSE(Decode(DecodePngWithAlpha, file).ok);
}

TEST(DecodeWithAlpha, TiffAlphaSamples) {
  // Samples follow the fixture's Sample(x, y, s) = 16x + 4y + 50s: pixel 0 is (0, 50, 100, 150), pixel 1
  // (16, 66, 116, 166); a grey page with alpha has (0, 50) and (16, 66).
  auto page = [](uint16_t samples, uint16_t photometric, uint16_t extra) {
    image_fixtures::TiffPage p;
    p.width = 2;
    p.height = 1;
    p.samplesPerPixel = samples;
    p.photometric = photometric;
    p.extraSample = extra;
    return image_fixtures::TiffFile({p});
  };
  // Associated colours are premultiplied: 50 at alpha 150 is 85 straight.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int bitCount;
    std::vector<uint32_t> want;
  };
  const Case kCases[] = {
      {"RGB, unassociated alpha", page(4, 2, 2), 32, {0x96003264, 0xA6104274}},
      {"RGB, associated alpha", page(4, 2, 1), 32, {0x960055AA, 0xA61965B2}},
      {"grey, unassociated alpha", page(2, 1, 2), 32, {0x32000000, 0x42101010}},
      {"RGB, unspecified extra sample", page(4, 2, 0), 24, {0xFF003264, 0xFF104274}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    readers_test::Decoded kept = Decode(DecodeTiffWithAlpha, c.file);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.dib.BitCount(), c.bitCount);
    EXPECT_EQ(Argb(kept.dib), c.want);
    readers_test::Decoded plain = Decode(DecodeTiff, c.file);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.dib.BitCount(), 24);
  }
}

const std::vector<GifColour> kTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

GifImage Image(int left, int width, std::vector<uint8_t> indices, int disposal, int transparent = -1) {
  GifImage image;
  image.left = left;
  image.width = width;
  image.indices = std::move(indices);
  image.disposal = disposal;
  image.transparent = transparent;
  return image;
}

TEST(DecodeWithAlpha, GifTransparentIndexAndUncoveredScreen) {
  // name: row; a 3 x 1 screen's images (global table black, red, green, blue; background index 1); the frame;
  // every pixel as 0xAARRGGBB (a transparent pixel is transparent black).
  struct Case {
    const char* name;
    std::vector<GifImage> images;
    int frame;
    std::vector<uint32_t> want;
  };
  const Case kCases[] = {
      {"transparent index", {Image(0, 3, {0, 1, 2}, 1, 0)}, 0, {0x00000000, 0xFFFF0000, 0xFF00FF00}},
      {"screen not covered", {Image(1, 1, {3}, 1)}, 0, {0x00000000, 0xFF0000FF, 0x00000000}},
      {"transparent pixels show the image below",
       {Image(0, 3, {1, 1, 1}, 1), Image(0, 3, {0, 3, 0}, 1, 0)},
       1,
       {0xFFFF0000, 0xFF0000FF, 0xFFFF0000}},
      {"disposal to the background clears",
       {Image(0, 3, {2, 2, 2}, 2), Image(2, 1, {3}, 1)},
       1,
       {0x00000000, 0x00000000, 0xFF0000FF}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GifSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.globalTable = kTable;
    spec.background = 1;
    spec.images = c.images;
    const std::vector<uint8_t> file = GifFile(spec);
    readers_test::Decoded kept = Decode(DecodeGifWithAlpha, file, c.frame);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(Argb(kept.dib), c.want);
    EXPECT_EQ(kept.info.frameCount, static_cast<int>(c.images.size()));
    readers_test::Decoded page = Decode(DecodeGif, file, c.frame);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.dib.BitCount(), 8) << "pages keep the palette and ignore transparency";
  }
}

}  // namespace
}  // namespace imaging
