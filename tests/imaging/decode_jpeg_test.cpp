#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/image_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"
#include "tests/imaging/readers_fixtures.h"

namespace imaging {
namespace {

using image_fixtures::ExifResolution;
using image_fixtures::JpegFile;
using image_fixtures::JpegSpec;
using readers_test::Decode;
using readers_test::PixelRgb;

bool Near(uint32_t rgb, int r, int g, int b, int tolerance) {
  return std::abs(static_cast<int>((rgb >> 16) & 0xFF) - r) <= tolerance &&
         std::abs(static_cast<int>((rgb >> 8) & 0xFF) - g) <= tolerance &&
         std::abs(static_cast<int>(rgb & 0xFF) - b) <= tolerance;
}

TEST(DecodeJpeg, GreyColourAndCmykFiles) {
  // name, components, DIB bits per pixel, expected colour of every pixel (samples are all 200)
  struct Case {
    const char* name;
    int components;
    int bitCount;
    int r, g, b;
  };
  const Case kCases[] = {
      {"grey", 1, 8, 200, 200, 200},
      {"YCbCr", 3, 24, 200, 200, 200},
      // Adobe-inverted CMYK: every ink at 200 of 255 "not inked", so each channel is 200 * 200 / 255.
      {"CMYK", 4, 24, 156, 156, 156},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    JpegSpec spec;
    spec.width = 17;
    spec.height = 5;
    spec.components = c.components;
    const readers_test::Decoded d = Decode(DecodeJpeg, JpegFile(spec));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.Width(), 17);
    EXPECT_EQ(d.dib.Height(), 5);
    EXPECT_EQ(d.dib.BitCount(), c.bitCount);
    EXPECT_EQ(d.info.frameCount, 0);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 17; ++x) ASSERT_TRUE(Near(PixelRgb(d.dib, x, y), c.r, c.g, c.b, 3)) << x << "," << y;
    }
  }
}

TEST(DecodeJpeg, ResolutionRules) {
  // name, file, resolution before the load, expected horizontal and vertical
  struct Case {
    const char* name;
    JpegSpec spec;
    int32_t before;
    int32_t expectedX;
    int32_t expectedY;
  };
  auto jfif = [](uint8_t unit, uint16_t x, uint16_t y) {
    JpegSpec s;
    s.densityUnit = unit;
    s.xDensity = x;
    s.yDensity = y;
    return s;
  };
  auto exif = [](ExifResolution r, bool withJfif = false) {
    JpegSpec s;
    s.jfif = withJfif;
    s.densityUnit = 2;
    s.xDensity = 118;
    s.yDensity = 118;
    s.exif = r;
    return s;
  };
  JpegSpec plain;
  plain.jfif = false;
  const Case kCases[] = {
      {"JFIF dots per inch as they stand", jfif(1, 72, 150), 96, 72, 150},
      {"JFIF unit 2, 118 per cm rounds to 300", jfif(2, 118, 118), 96, 300, 300},
      {"JFIF unit 0, 1:2 on a fresh source", jfif(0, 1, 2), 96, 96, 192},
      {"JFIF unit 0, 1:2 after 150", jfif(0, 1, 2), 150, 150, 300},
      {"JFIF unit 0, 3:2 truncates", jfif(0, 3, 2), 100, 100, 66},
      {"JFIF density 0 gives 96", jfif(1, 0, 0), 300, 96, 96},
      {"no JFIF and no EXIF keeps the values", plain, 200, 200, 200},
      {"EXIF 118 per cm truncates to 299", exif({118, 1, 118, 1, 3}), 96, 299, 299},
      {"EXIF wins over JFIF", exif({118, 1, 118, 1, 3}, true), 96, 299, 299},
      {"EXIF 300 per inch", exif({300, 1, 600, 1, 2}), 96, 300, 600},
      {"EXIF unit 1 counts as inch", exif({72, 1, 72, 1, 1}), 96, 72, 72},
      {"EXIF per millimetre", exif({12, 1, 12, 1, 4}), 96, 304, 304},
      {"EXIF fraction", exif({4380650, 10000, 200, 1, 2}), 96, 438, 200},
      {"EXIF without unit keeps the values", exif({300, 1, 300, 1, std::nullopt}), 150, 150, 150},
      {"EXIF unit 6 keeps the values", exif({300, 1, 300, 1, 6}), 150, 150, 150},
      {"EXIF zero denominator keeps the value", exif({300, 0, 300, 1, 2}), 150, 150, 300},
      {"EXIF zero resolution keeps the value, JFIF unused", exif({0, 1, 0, 1, 2}, true), 150, 150, 150},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = JpegFile(c.spec);
    FrameInfo info;
    info.dpiX = c.before;
    info.dpiY = c.before;
    Dib dib;
    ASSERT_TRUE(DecodeJpeg(file.data(), file.size(), info, dib));
    EXPECT_EQ(info.dpiX, c.expectedX);
    EXPECT_EQ(info.dpiY, c.expectedY);
  }
}

TEST(DecodeJpeg, DamagedFilesFail) {
  const std::vector<uint8_t> good = JpegFile(JpegSpec{});
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4));
  const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
  // SOI, then a baseline SOF0 of 100000 x ... is impossible (16-bit sides): 65000 x 65000 x 3 breaks the rule.
  readers_test::Bytes huge;
  huge.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xC0).Be16(17).U8(8).Be16(65000).Be16(65000).U8(3);
  for (int i = 1; i <= 3; ++i) huge.U8(i).U8(0x11).U8(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"ends in the middle of the scan", truncated},
      {"header only", headerOnly},
      {"65000 x 65000 x 24 header", huge.v},
      {"not a JPEG", {0x89, 'P', 'N', 'G'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameInfo info;
    info.dpiX = 123;
    Dib dib;
    EXPECT_FALSE(DecodeJpeg(c.bytes.data(), c.bytes.size(), info, dib));
    EXPECT_EQ(info.dpiX, 123);
  }
}

// Rows read a band at a time are the decoder's rows, in every colour space it converts, across band edges;
// a progressive file, whose decoder holds every coefficient, is refused with its reason.
TEST(StreamJpeg, BandsHoldTheDecodersRowsAndProgressiveFilesAreRefused) {
  for (int components : {1, 3, 4}) {
    SCOPED_TRACE(components);
    JpegSpec spec;
    spec.width = components == 1 ? 4200 : 2100;  // bands of 3,994 and 2,663 rows
    spec.height = 4100;
    spec.components = components;
    spec.pattern = true;
    const std::vector<uint8_t> file = JpegFile(spec);
    const readers_test::Decoded decoded = readers_test::Decode(DecodeJpeg, file);
    const row_stream_test::Streamed streamed = row_stream_test::Stream(StreamJpeg, file);
    row_stream_test::ExpectStreamedAsDecoded(streamed, decoded);
  }
  // A progressive file within the size limit reaches the stream only when it failed to decode: no reason of
  // the stream's own then. One past the limit (its frame header says 20000 x 20000) is told why.
  JpegSpec progressive;
  progressive.progressive = true;
  std::vector<uint8_t> small = JpegFile(progressive);
  const row_stream_test::Streamed withinLimit = row_stream_test::Stream(StreamJpeg, small);
  EXPECT_FALSE(withinLimit.ok);
  EXPECT_EQ(withinLimit.reason, "");
  std::vector<uint8_t> vast = small;
  for (size_t i = 0; i + 9 < vast.size(); ++i) {
    if (vast[i] == 0xFF && vast[i + 1] == 0xC2) {
      vast[i + 5] = vast[i + 7] = 20000 >> 8;
      vast[i + 6] = vast[i + 8] = 20000 & 0xFF;
      break;
    }
  }
  const row_stream_test::Streamed pastLimit = row_stream_test::Stream(StreamJpeg, vast);
  EXPECT_FALSE(pastLimit.ok);
  EXPECT_NE(pastLimit.reason.find("progressive"), std::string::npos) << pastLimit.reason;
}

}  // namespace
}  // namespace imaging
