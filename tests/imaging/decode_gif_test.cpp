#include <gtest/gtest.h>

#include <vector>

#include "imaging/decoders.h"
#include "imaging/encoded_frame.h"
#include "imaging/row_stream.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::GifColour;
using image_fixtures::GifFile;
using image_fixtures::GifImage;
using image_fixtures::GifSpec;
using readers_test::Decode;
using readers_test::PixelRgb;

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
const std::vector<GifColour> kTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

GifImage Image(int left, int top, int width, int height, std::vector<uint8_t> indices, int disposal,
               int transparent = -1) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.indices = std::move(indices);
  image.disposal = disposal;
  image.transparent = transparent;
  return image;
}

// A 4 x 1 screen with black background and four images: red everywhere (kept); green at x 1 (then
// background); blue at x 2 (then restore previous); blue at x 1 and 3 with index 0 transparent.
GifSpec FourImageAnimation() {
  GifSpec spec;
  spec.width = 4;
  spec.height = 1;
  spec.globalTable = kTable;
  spec.images = {Image(0, 0, 4, 1, {1, 1, 1, 1}, 1), Image(1, 0, 1, 1, {2}, 2), Image(2, 0, 1, 1, {3}, 3),
                 Image(0, 0, 4, 1, {0, 3, 0, 3}, 1, 0)};
  return spec;
}

std::vector<uint32_t> Row(const Dib& dib, int y) {
  std::vector<uint32_t> row;
  for (int x = 0; x < dib.Width(); ++x) row.push_back(PixelRgb(dib, x, y));
  return row;
}

TEST(DecodeGif, FrameNIsTheScreenAfterImagesZeroToNUnderTheirDisposal) {
  const std::vector<uint8_t> file = GifFile(FourImageAnimation());
  const std::vector<uint32_t> kFrames[] = {
      {kRed, kRed, kRed, kRed},
      {kRed, kGreen, kRed, kRed},
      {kRed, kBlack, kBlue, kRed},    // image 1 gave way to the background
      {kRed, kBlue, kRed, kBlue},     // image 2 restored what was under it; index 0 is transparent
  };
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    const readers_test::Decoded d = Decode(DecodeGif, file, frame);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.frameCount, 4);
    EXPECT_EQ(d.dib.BitCount(), 8);  // every image uses the global table
    EXPECT_EQ(Row(d.dib, 0), kFrames[frame]);
  }
  for (int frame : {4, -1}) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(Decode(DecodeGif, file, frame).ok);
  }
}

TEST(DecodeGif, LocalColourTablesCompositeAtTwentyFourBits) {
  GifSpec spec = FourImageAnimation();
  spec.images[1].localTable = {{0, 0, 0}, {9, 9, 9}, {10, 20, 30}, {1, 2, 3}};
  const std::vector<uint8_t> file = GifFile(spec);
  const readers_test::Decoded first = Decode(DecodeGif, file, 0);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.dib.BitCount(), 8);
  const readers_test::Decoded second = Decode(DecodeGif, file, 1);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.dib.BitCount(), 24);
  EXPECT_EQ(Row(second.dib, 0), (std::vector<uint32_t>{kRed, 0x0A141E, kRed, kRed}));
}

TEST(DecodeGif, TiledFilesWithoutGlobalTableAreOnePictureForEveryIndex) {
  // A 2 x 2 screen stored as three tiles, each with its own table; the first tile differs from the screen in
  // both width and height.
  GifSpec tiled;
  tiled.width = 2;
  tiled.height = 2;
  tiled.images = {Image(0, 0, 1, 1, {1}, 0), Image(1, 0, 1, 1, {2}, 0), Image(0, 1, 2, 1, {3, 1}, 0)};
  for (GifImage& image : tiled.images) image.localTable = kTable;
  const std::vector<uint8_t> file = GifFile(tiled);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const readers_test::Decoded d = Decode(DecodeGif, file, frame);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.frameCount, 3);
    EXPECT_EQ(d.dib.BitCount(), 24);
    EXPECT_EQ(Row(d.dib, 0), (std::vector<uint32_t>{kRed, kGreen}));
    EXPECT_EQ(Row(d.dib, 1), (std::vector<uint32_t>{kBlue, kRed}));
  }
  // When the first image spans the screen's width, the images are frames of an animation as usual.
  GifSpec strips = tiled;
  strips.images = {Image(0, 0, 2, 1, {1, 2}, 0), Image(0, 1, 2, 1, {3, 1}, 0)};
  for (GifImage& image : strips.images) image.localTable = kTable;
  const readers_test::Decoded first = Decode(DecodeGif, GifFile(strips), 0);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(Row(first.dib, 0), (std::vector<uint32_t>{kRed, kGreen}));
  EXPECT_EQ(Row(first.dib, 1), (std::vector<uint32_t>{kWhite, kWhite}));
}

TEST(DecodeGif, EmptyScreenIsTheBackgroundOrWhite) {
  GifSpec withGlobal;
  withGlobal.width = 2;
  withGlobal.height = 1;
  withGlobal.globalTable = kTable;
  withGlobal.background = 2;
  withGlobal.images = {Image(1, 0, 1, 1, {3}, 0)};
  const readers_test::Decoded d = Decode(DecodeGif, GifFile(withGlobal), 0);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Row(d.dib, 0), (std::vector<uint32_t>{kGreen, kBlue}));

  GifSpec noGlobal = withGlobal;
  noGlobal.globalTable.clear();
  noGlobal.images[0].localTable = kTable;
  const readers_test::Decoded white = Decode(DecodeGif, GifFile(noGlobal), 0);
  ASSERT_TRUE(white.ok);
  EXPECT_EQ(Row(white.dib, 0), (std::vector<uint32_t>{kWhite, kBlue}));
}

TEST(DecodeGif, DamagedFilesFail) {
  GifSpec noImages;
  noImages.globalTable = kTable;
  GifSpec huge = FourImageAnimation();
  huge.width = 65535;
  huge.height = 65535;
  std::vector<uint8_t> truncated = GifFile(FourImageAnimation());
  truncated.resize(30);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"signature only", {'G', 'I', 'F', '8', '9', 'a'}},
      {"no image", GifFile(noImages)},
      {"truncated inside the first image", truncated},
      {"65535 x 65535 screen, over the size limit at 8 bits", GifFile(huge)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameInfo info;
    info.frameCount = 7;
    Dib dib;
    EXPECT_FALSE(DecodeGif(c.bytes.data(), c.bytes.size(), info, dib));
    EXPECT_EQ(info.frameCount, 7);
  }
}

// A w x h image whose indices run through 1..3 in stripes, with index 0 (transparent in some images) on
// every fifth column.
GifImage Striped(int left, int top, int width, int height, int disposal, int transparent = -1) {
  std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      indices[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          x % 5 == 0 ? 0 : static_cast<uint8_t>(1 + (x / 7 + y / 3) % 3);
    }
  }
  return Image(left, top, width, height, std::move(indices), disposal, transparent);
}

// Screens past the size composited whole, with images across the boundary between bands under every disposal,
// transparency, images partly off the screen, and a local table that makes the screen 24-bit.
TEST(StreamGif, BandByBandGivesTheDecodersScreenForEveryFrame) {
  GifSpec eightBit;
  eightBit.width = 4100;  // 4,092 rows to a 16 MiB band
  eightBit.height = 4300;
  eightBit.globalTable = kTable;
  eightBit.background = 2;
  eightBit.images = {Striped(0, 4000, 300, 200, 1), Striped(100, 4050, 80, 90, 2),
                     Striped(150, 4080, 60, 40, 3), Striped(4000, 4200, 200, 200, 1, 0),
                     Striped(20, 4085, 30, 20, 0, 0)};
  GifSpec trueColour = eightBit;
  trueColour.width = 2100;  // 2,663 rows to a band at 24 bits
  trueColour.height = 2800;
  for (GifImage& image : trueColour.images) image.top -= 1400;
  trueColour.images[0].localTable = {{0, 0, 0}, {9, 9, 9}, {10, 20, 30}, {1, 2, 3}};
  for (const GifSpec& spec : {eightBit, trueColour}) {
    const std::vector<uint8_t> file = GifFile(spec);
    // Frame 2 draws the restore-previous image; frame 4 is every disposal undone or kept.
    for (int frame : {2, 4}) {
      SCOPED_TRACE(testing::Message() << spec.width << " wide, frame " << frame);
      const readers_test::Decoded decoded = Decode(DecodeGif, file, frame);
      const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamGif, file, frame);
      row_stream_test::ExpectStreamedAsDecoded(streamed, decoded);
    }
  }
}

// A few bytes can state a vast screen: its frame count comes from the records and it is drawn in bands, while
// small screens and images that do not decode are left to the decoder.
TEST(ProbeGif, DescribesAVastScreenAsRowsOnlyWhenItsImagesDecode) {
  GifSpec vast = FourImageAnimation();
  vast.width = 1273;
  vast.height = 62464;
  std::vector<uint8_t> damaged = GifFile(vast);
  damaged[damaged.size() - 4] ^= 0xFF;  // inside the last image's data
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ProbeResult result;
  };
  const Case kCases[] = {
      {"vast screen", GifFile(vast), ProbeResult::Described},
      {"small screen", GifFile(FourImageAnimation()), ProbeResult::NeedsDecoding},
      {"vast screen, last image damaged", damaged, ProbeResult::NeedsDecoding},
      {"not a GIF", {'G', 'I', 'F', '8', '7', 'x', 0, 0}, ProbeResult::NotThisFormat},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileIndex index;
    FrameInfo info;
    info.selectedFrame = 3;
    FrameFacts facts;
    EXPECT_EQ(ProbeGif(c.bytes.data(), c.bytes.size(), index, info, facts), c.result);
    if (c.result != ProbeResult::Described) continue;
    EXPECT_EQ(facts.encoding, FrameEncoding::Rows);
    EXPECT_EQ(facts.width, 1273);
    EXPECT_EQ(facts.height, 62464);
    EXPECT_EQ(info.frameCount, 4);
  }
}

}  // namespace
}  // namespace imaging
