#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::PngFile;
using image_fixtures::PngPhys;
using image_fixtures::PngSpec;
using image_fixtures::Sample;
using readers_test::Decode;
using readers_test::PixelRgb;

uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }

uint32_t ExpectedColour(const PngSpec& spec, int x, int y) {
  const int bits = spec.bitDepth;
  const int value = bits >= 8 ? Sample(x, y, 0) : Sample(x, y, 0) >> (8 - bits);
  switch (spec.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return Rgb(value, 255 - value, value / 2);
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const int level = bits >= 8 ? value : value * 255 / ((1 << bits) - 1);
      return Rgb(level, level, level);
    }
    default:
      return Rgb(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2));
  }
}

TEST(DecodePng, ColourTypesAndDepthsKeepTheirColours) {
  // name, colour type, bit depth, interlaced, DIB bits per pixel
  struct Case {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    int bitCount;
  };
  const Case kCases[] = {
      {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, 1},
      {"palette 2-bit widens to 4", PNG_COLOR_TYPE_PALETTE, 2, false, 4},
      {"palette 2-bit interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, 4},
      {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, 4},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, 8},
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, 1},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, 4},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, 4},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, 8},
      {"grey 8-bit interlaced", PNG_COLOR_TYPE_GRAY, 8, true, 8},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, 8},
      {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 8},
      {"grey with alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 8},
      {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, 24},
      {"RGB 8-bit interlaced", PNG_COLOR_TYPE_RGB, 8, true, 24},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, 24},
      {"RGBA keeps its colours", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 24},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PngSpec spec;
    spec.width = 13;
    spec.height = 9;
    spec.colourType = c.colourType;
    spec.bitDepth = c.bitDepth;
    spec.interlaced = c.interlaced;
    const readers_test::Decoded d = Decode(DecodePng, PngFile(spec));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.Width(), 13);
    EXPECT_EQ(d.dib.Height(), 9);
    EXPECT_EQ(d.dib.BitCount(), c.bitCount);
    EXPECT_EQ(d.info.frameCount, 0);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 13; ++x) {
        ASSERT_EQ(PixelRgb(d.dib, x, y), ExpectedColour(spec, x, y)) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(DecodePng, ResolutionRules) {
  // name, pHYs chunk (none when unit < 0), resolution before the load, expected horizontal and vertical
  struct Case {
    const char* name;
    PngPhys phys;
    int32_t before;
    int32_t expectedX;
    int32_t expectedY;
  };
  const Case kCases[] = {
      {"no pHYs gives 96 whatever came before", {0, 0, -1}, 300, 96, 96},
      {"3780 per metre is 96", {3780, 3780, PNG_RESOLUTION_METER}, 200, 96, 96},
      {"11811 per metre is 300", {11811, 11811, PNG_RESOLUTION_METER}, 96, 300, 300},
      {"2835 and 5669 per metre", {2835, 5669, PNG_RESOLUTION_METER}, 96, 72, 144},
      {"the largest value, and 19 per metre under 1 dpi", {2147483647u, 19, PNG_RESOLUTION_METER}, 300, 54546085, 96},
      {"unit 0, 1:1 stands as it is", {1, 1, PNG_RESOLUTION_UNKNOWN}, 96, 1, 1},
      {"unit 0, 72:144", {72, 144, PNG_RESOLUTION_UNKNOWN}, 96, 72, 144},
      {"unit 0 with zero values gives 96", {0, 0, PNG_RESOLUTION_UNKNOWN}, 300, 96, 96},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PngSpec spec;
    if (c.phys.unit >= 0) spec.phys = c.phys;
    const std::vector<uint8_t> file = PngFile(spec);
    FrameInfo info;
    info.dpiX = c.before;
    info.dpiY = c.before;
    Dib dib;
    ASSERT_TRUE(DecodePng(file.data(), file.size(), info, dib));
    EXPECT_EQ(info.dpiX, c.expectedX);
    EXPECT_EQ(info.dpiY, c.expectedY);
  }
}

TEST(DecodePng, DamagedFilesFailAndLeaveTheFrameInfoAlone) {
  const std::vector<uint8_t> good = PngFile(PngSpec{});
  std::vector<uint8_t> badSignature = good;
  badSignature[1] = 'Q';
  std::vector<uint8_t> badImageCrc = good;
  badImageCrc[badImageCrc.size() - 12 - 1] ^= 0xFF;  // last byte of the IDAT CRC (IEND is the final 12 bytes)
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // IHDR of 100000 x 100000 RGB with a correct CRC, then nothing: the size rule refuses it before any row.
  PngSpec hugeSpec;
  hugeSpec.width = 1;
  hugeSpec.height = 1;
  std::vector<uint8_t> huge = PngFile(hugeSpec);
  huge.resize(33);
  const uint8_t kSide[4] = {0x00, 0x01, 0x86, 0xA0};
  std::copy(kSide, kSide + 4, huge.begin() + 16);
  std::copy(kSide, kSide + 4, huge.begin() + 20);
  const uLong crc = crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[static_cast<size_t>(29 + i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"bad signature", badSignature},
      {"image data CRC wrong", badImageCrc},
      {"truncated", truncated},
      {"100000 x 100000 x 24 header", huge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameInfo info;
    info.dpiX = 123;
    Dib dib;
    EXPECT_FALSE(DecodePng(c.bytes.data(), c.bytes.size(), info, dib));
    EXPECT_EQ(info.dpiX, 123);
    EXPECT_TRUE(dib.bits.empty());
  }
}

// `png` with a chunk of the given type and data inserted right after IHDR, before the image data.
std::vector<uint8_t> WithChunk(std::vector<uint8_t> png, const char* type, const std::vector<uint8_t>& data,
                               uint32_t claimedLength) {
  readers_test::Bytes chunk;
  chunk.Be32(claimedLength).Text(type).Append(data);
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk.v.data() + 4, static_cast<uInt>(chunk.Size() - 4));
  chunk.Be32(static_cast<uint32_t>(crc));
  png.insert(png.begin() + 33, chunk.v.begin(), chunk.v.end());
  return png;
}

// A keyword or profile name, its terminator, the compression method, then zlib data inflating to `mebibytes`
// MiB of zero bytes: the layout of zTXt and iCCP. Fed a mebibyte at a time so the test never holds it all.
std::vector<uint8_t> NamedDeflate(size_t mebibytes) {
  const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
  std::vector<uint8_t> packed(mebibytes * 1200 + 1024);
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE);
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  for (size_t i = 0; i < mebibytes; ++i) {
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    deflate(&stream, i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH);
  }
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  readers_test::Bytes data;
  data.Text("Comment").U8(0).U8(0).Append(packed);
  return data.v;
}

// The process's peak resident memory in KiB since the last ResetPeakMemory, or -1 where the kernel does not
// tell.
long PeakMemoryKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Ancillary chunks never change the picture, and a hostile one must not cost memory: chunks that inflate to
// a hundred megabytes and more are skipped and the picture decodes, a chunk that claims more than a few megabytes is
// refused before anything of its size is allocated.
TEST(DecodePng, HostileAncillaryChunksCostNoMemory) {
  const PngSpec spec;
  const std::vector<uint8_t> good = PngFile(spec);
  const std::vector<uint8_t> bomb = NamedDeflate(128);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool decodes;
  };
  const Case kCases[] = {
      {"zTXt inflating to 128 MiB", WithChunk(good, "zTXt", bomb, static_cast<uint32_t>(bomb.size())), true},
      {"iCCP inflating to 128 MiB", WithChunk(good, "iCCP", bomb, static_cast<uint32_t>(bomb.size())), true},
      {"private chunk of 1 MiB", WithChunk(good, "prVt", std::vector<uint8_t>(1u << 20, 7), 1u << 20), true},
      // A zTXt header claiming 1.27 GB in a file of a few hundred bytes.
      {"zTXt claiming 1.27 GB", WithChunk(good, "zTXt", {'a', 0, 0}, 0x4BB00000u), false},
      {"private chunk claiming 2 GB", WithChunk(good, "prVt", {}, 0x7FFFFFF0u), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool measured = ResetPeakMemory();
    const long before = PeakMemoryKib();
    const auto decoded = Decode(DecodePng, c.bytes);
    if (measured && before > 0) {
      EXPECT_LT(PeakMemoryKib() - before, 64 * 1024);
    }
    ASSERT_EQ(decoded.ok, c.decodes);
    if (!decoded.ok) continue;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelRgb(decoded.dib, x, y), ExpectedColour(spec, x, y));
    }
  }
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// A frame too large to hold decoded is streamed instead; its rows must be the decoded frame's, for every
// colour type and depth, in bands that add up to the frame. An interlaced frame cannot be streamed (no row is
// final before the last pass) and says so.
TEST(StreamPng, RowsAreTheDecodedRowsInEveryColourTypeAndDepth) {
  const struct {
    int colourType;
    std::vector<int> depths;
  } kTypes[] = {
      {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
      {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},    {PNG_COLOR_TYPE_RGB, {8, 16}},
      {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  for (const auto& type : kTypes) {
    for (int depth : type.depths) {
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE("colour type " + std::to_string(type.colourType) + ", " + std::to_string(depth) + " bits" +
                     (interlaced ? ", interlaced" : ""));
        PngSpec spec;
        spec.width = 13;
        spec.height = 9;
        spec.colourType = type.colourType;
        spec.bitDepth = depth;
        spec.interlaced = interlaced;
        spec.phys = PngPhys{11811, 5906, 1};
        const std::vector<uint8_t> file = PngFile(spec);
        const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamPng, file);
        if (interlaced) {
          EXPECT_FALSE(streamed.ok);
          EXPECT_NE(streamed.reason.find("interlaced"), std::string::npos) << streamed.reason;
          continue;
        }
        const readers_test::Decoded decoded = Decode(DecodePng, file);
        ASSERT_TRUE(decoded.ok);
        ASSERT_TRUE(streamed.ok) << streamed.reason;
        EXPECT_EQ(row_stream_test::Difference(streamed.dib, decoded.dib), "");
        EXPECT_EQ(streamed.info.dpiX, decoded.info.dpiX);
        EXPECT_EQ(streamed.info.dpiY, decoded.info.dpiY);
      }
    }
  }
}

TEST(StreamPng, DamagedDataFailsTheStream) {
  PngSpec spec;
  spec.width = 40;
  spec.height = 30;
  std::vector<uint8_t> cut = PngFile(spec);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(row_stream_test::Stream(StreamPng, cut).ok);
  std::vector<uint8_t> notPng(100, 0x42);
  EXPECT_FALSE(row_stream_test::Stream(StreamPng, notPng).ok);
}

}  // namespace
}  // namespace imaging
