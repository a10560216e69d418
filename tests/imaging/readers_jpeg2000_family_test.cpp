// The JPEG 2000 family decoder: the component rule (as a table on the pure rule, then through each reader),
// PNM in all six kinds with 16-bit samples, PGX byte orders and signs, Sun raster depths, maps and runs, and
// headers that must be refused. JP2 and code streams come from the shared corpus when it is present.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/row_stream.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace {

using imaging::family::ChooseComponent;
using imaging::family::ComponentChoice;
using imaging::family::ComponentShape;
using readers_test::Bytes;
using readers_test::Decode;
using readers_test::PixelRgb;

// The bytes of a string literal, embedded NULs included, without the terminator.
template <size_t N>
std::vector<uint8_t> Text(const char (&s)[N]) {
  return std::vector<uint8_t>(s, s + N - 1);
}

TEST(ReadersJpeg2000Family, ComponentRule) {
  const ComponentShape a{10, 20, 8}, wider{11, 20, 8}, deeper{10, 20, 16};
  // Columns: components, selected frame; whether a picture results, whether it is the colour one, and the
  // component shown otherwise.
  struct Case {
    const char* name;
    std::vector<ComponentShape> components;
    int32_t frame;
    bool ok;
    bool colour;
    int component;
  };
  const Case kCases[] = {
      {"three-equal-is-colour", {a, a, a}, 0, true, true, 0},
      {"three-equal-ignores-frame", {a, a, a}, 5, true, true, 0},
      {"three-equal-ignores-negative-frame", {a, a, a}, -1, true, true, 0},
      {"one-component-frame-0", {a}, 0, true, false, 0},
      {"one-component-frame-1-fails", {a}, 1, false, false, 0},
      {"three-one-wider-frame-2", {a, wider, a}, 2, true, false, 2},
      {"three-one-deeper-frame-1", {a, a, deeper}, 1, true, false, 1},
      {"three-unequal-frame-3-fails", {a, a, deeper}, 3, false, false, 0},
      {"four-frame-3", {a, a, a, a}, 3, true, false, 3},
      {"four-frame-4-fails", {a, a, a, a}, 4, false, false, 0},
      {"two-negative-frame-fails", {a, a}, -1, false, false, 0},
      {"none-fails", {}, 0, false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComponentChoice choice;
    ASSERT_EQ(ChooseComponent(c.components, c.frame, choice), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(choice.colour, c.colour);
    if (!c.colour) {
      EXPECT_EQ(choice.component, c.component);
    }
  }
}

TEST(ReadersJpeg2000Family, EachReaderAppliesTheRule) {
  // Columns: file; frame count before and after (grey pictures report their component count, colour ones
  // leave it); bits of the decoded frame; top-left and bottom-right colour.
  Bytes pnm16;
  pnm16.Text("P5 2 1 65535\n").Be16(0x8000).Be16(0xFFFF);
  Bytes sunMapped;  // 8-bit with a 2-entry RGB map: planes red (10, 20), green (30, 40), blue (50, 60)
  sunMapped.Be32(0x59A66A95).Be32(2).Be32(1).Be32(8).Be32(2).Be32(1).Be32(1).Be32(6);
  sunMapped.Append({10, 20, 30, 40, 50, 60}).Append({1, 0});
  Bytes sunRle;  // 1 bit, 16 wide: 0x80 0x01 0xFF is two bytes of 0xFF; then the escaped literal 0x80 0x00
  sunRle.Be32(0x59A66A95).Be32(16).Be32(2).Be32(1).Be32(0).Be32(2).Be32(0).Be32(0);
  sunRle.Append({0x80, 0x01, 0xFF, 0x80, 0x00, 0x00});
  Bytes sunRgb;  // 24 bits, type 3 (red first), width 1 padded to 4 bytes a row
  sunRgb.Be32(0x59A66A95).Be32(1).Be32(1).Be32(24).Be32(4).Be32(3).Be32(0).Be32(0).Append({0x11, 0x22, 0x33, 0});
  Bytes sunBgr32;  // 32 bits, standard type: pad, blue, green, red
  sunBgr32.Be32(0x59A66A95).Be32(1).Be32(1).Be32(32).Be32(4).Be32(1).Be32(0).Be32(0).Append({0, 0x33, 0x22, 0x11});
  Bytes pgxLe;
  pgxLe.Text("PG LM +12 2 1\n").Le16(0x000).Le16(0xFFF);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t countBefore;
    int32_t countAfter;
    int bits;
    uint32_t topLeft;
    uint32_t bottomRight;
  };
  const Case kCases[] = {
      {"pbm-text", Text("P1\n# comment\n2 2\n1 0\n01"), 0, 1, 1, 0x000000, 0x000000},
      {"pbm-binary", Text("P4 9 2\n\x80\x00\x00\x80"), 7, 1, 1, 0x000000, 0x000000},
      {"pgm-text-maxval-15", Text("P2 2 1 15 0 15"), 0, 1, 8, 0x000000, 0xFFFFFF},
      {"pgm-text-16-bit-single-digit", Text("P2 1 1 65535 9"), 0, 1, 8, 0x000000, 0x000000},
      {"pgm-binary", Text("P5 1 1 255\n\x7f"), 0, 1, 8, 0x7F7F7F, 0x7F7F7F},
      {"pgm-16-bit", pnm16.v, 0, 1, 8, 0x808080, 0xFFFFFF},
      {"ppm-text", Text("P3 1 1 255 255 128 0"), 7, 7, 24, 0xFF8000, 0xFF8000},
      {"ppm-binary", Text("P6 1 1 255\n\x01\x02\x03"), 0, 0, 24, 0x010203, 0x010203},
      {"pgx-signed-8-big-endian", Text("PG ML - 8 2 1\n\x80\x7f"), 0, 1, 8, 0x000000, 0xFFFFFF},
      {"pgx-unsigned-12-little-endian", pgxLe.v, 0, 1, 8, 0x000000, 0xFFFFFF},
      {"sun-8b-mapped-is-colour", sunMapped.v, 0, 0, 8, 0x14283C, 0x0A1E32},
      {"sun-1b-rle-is-grey", sunRle.v, 0, 1, 1, 0x000000, 0xFFFFFF},
      {"sun-24b-rgb-order", sunRgb.v, 0, 0, 24, 0x112233, 0x112233},
      {"sun-32b-bgr-order", sunBgr32.v, 0, 0, 24, 0x112233, 0x112233},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    imaging::FrameInfo info;
    info.frameCount = c.countBefore;
    info.dpiX = 200;
    imaging::Dib dib;
    ASSERT_TRUE(imaging::DecodeJpeg2000Family(c.file.data(), c.file.size(), info, dib));
    EXPECT_EQ(info.frameCount, c.countAfter);
    EXPECT_EQ(info.dpiX, 200);  // resolution is never touched
    EXPECT_EQ(dib.BitCount(), c.bits);
    EXPECT_EQ(PixelRgb(dib, 0, 0), c.topLeft);
    EXPECT_EQ(PixelRgb(dib, dib.Width() - 1, dib.Height() - 1), c.bottomRight);
    if (c.countAfter == 1) {
      // One component: frame 1 is outside it.
      imaging::FrameInfo second = info;
      second.selectedFrame = 1;
      EXPECT_FALSE(imaging::DecodeJpeg2000Family(c.file.data(), c.file.size(), second, dib));
    }
  }
}

TEST(ReadersJpeg2000Family, BadFilesAreRefused) {
  Bytes sunDepth;
  sunDepth.Be32(0x59A66A95).Be32(1).Be32(1).Be32(16).Be32(2).Be32(1).Be32(0).Be32(0).Append({0, 0});
  Bytes sunHuge;
  sunHuge.Be32(0x59A66A95).Be32(0x7FFFFFFF).Be32(0x7FFFFFFF).Be32(8).Be32(0).Be32(2).Be32(0).Be32(0).Append({0x80, 0xFF, 1});
  Bytes sunMapCut;
  sunMapCut.Be32(0x59A66A95).Be32(1).Be32(1).Be32(8).Be32(2).Be32(1).Be32(1).Be32(0xFFFFFFF0).Append({0, 0});
  Bytes sunRowsCut;
  sunRowsCut.Be32(0x59A66A95).Be32(100).Be32(100).Be32(24).Be32(0).Be32(1).Be32(0).Be32(0).Append({1, 2, 3});
  readers_test::ExpectRefused(imaging::DecodeJpeg2000Family, {
      {"pnm-maxval-0", Text("P5 1 1 0\n\x00")},
      {"pnm-maxval-over-16-bits", Text("P5 1 1 65536\n\x00\x00")},
      {"pnm-maxval-huge", Text("P2 8 400 300000000000000000000000000 1")},
      {"pnm-width-overflows", Text("P5 99999999999 1 255\n\x00")},
      {"pnm-raster-cut", Text("P6 2 2 255\n\x01\x02\x03")},
      {"pnm-text-garbage", Text("P2 2 1 255 7 x")},
      {"pbm-text-digit-2", Text("P1 2 1 0 2")},
      {"pnm-no-separator", Text("P5 1 1 255")},
      {"pnm-kind-7", Text("P7 1 1 255\n\x00")},
      {"pnm-huge-raster-absent", Text("P5 60000 60000 255\n")},
      {"pgx-precision-17", Text("PG ML + 17 1 1\n\x00\x00\x00")},
      {"pgx-precision-0", Text("PG ML + 0 1 1\n\x00")},
      {"pgx-byte-order-xx", Text("PG XX + 8 1 1\n\x00")},
      {"pgx-samples-cut", Text("PG ML + 16 2 2\n\x00\x00")},
      {"pgx-bad-header-byte", Text("PG LM\x08" "3 1 1\n\x00")},
      {"sun-depth-16", sunDepth.v},
      {"sun-huge-rle", sunHuge.v},
      {"sun-map-past-end", sunMapCut.v},
      {"sun-rows-cut", sunRowsCut.v},
      {"not-in-the-family", Text("GIF89a")},
      {"jp2-signature-only", {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
      {"code-stream-start-only", {0xFF, 0x4F, 0xFF, 0x51, 0, 0}},
  });
}

TEST(ReadersJpeg2000Family, OpenJpegFilesFromTheCorpus) {
  const std::filesystem::path dir = std::filesystem::path(TESSALY_CORPUS) / "jp2";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "shared corpus not present at " << TESSALY_CORPUS;
  // Columns: file; frame count from a fresh source (0 = colour picture); size of frame 0.
  struct Case {
    const char* file;
    int32_t frames;
    int width;
    int height;
  };
  const Case kCases[] = {
      {"input.jpc", 0, 70, 46},          {"input.j2k", 0, 70, 46},           {"test-card-lossless.jp2", 0, 640, 480},
      {"392-rgba.jp2", 4, 119, 101},     {"goldenears_gray.jp2", 1, 128, 96}, {"16bit.cropped.j2k", 1, 64, 64},
      {"00r1_graya_la.jp2", 2, 1, 32},   {"rgb_trns_ycbc.jp2", 4, 64, 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const auto bytes = readers_test::ReadFileBytes((dir / c.file).string());
    const auto d = Decode(imaging::DecodeJpeg2000Family, bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.frameCount, c.frames);
    EXPECT_EQ(d.dib.Width(), c.width);
    EXPECT_EQ(d.dib.Height(), c.height);
    EXPECT_EQ(d.dib.BitCount(), c.frames == 0 ? 24 : 8);
    if (c.frames > 0) {
      EXPECT_TRUE(Decode(imaging::DecodeJpeg2000Family, bytes, c.frames - 1).ok);
      EXPECT_FALSE(Decode(imaging::DecodeJpeg2000Family, bytes, c.frames).ok);
    }
  }
}

// Binary any-maps read a band at a time hold the decoder's rows across band edges (each file's rows hold about
// 17 MB decoded, past one band); the family's other formats are not read so.
TEST(StreamJpeg2000Family, AnyMapBandsHoldTheDecodersRows) {
  struct Case {
    const char* kind;
    uint32_t width;  // about 4,100 bytes a decoded row
    uint32_t maxValue;
    int bytesPerPixel8;  // raster bytes a pixel, times 8
  };
  const Case kCases[] = {
      {"P4", 32800, 0, 1}, {"P5", 4100, 255, 8}, {"P5", 4100, 1000, 16}, {"P6", 1368, 255, 24},
  };
  constexpr uint32_t kHeight = 4200;
  uint32_t seed = 777;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.kind << " max " << c.maxValue);
    Bytes file;
    file.Text(std::string(c.kind) + " " + std::to_string(c.width) + " " + std::to_string(kHeight));
    if (c.maxValue != 0) file.Text(" " + std::to_string(c.maxValue));
    file.Text("\n");
    const size_t rowBytes = (size_t{c.width} * c.bytesPerPixel8 + 7) / 8;
    for (size_t i = 0; i < rowBytes * kHeight; ++i) file.U8((seed = seed * 1103515245u + 12345u) >> 16);
    row_stream_test::ExpectStreamedAsDecoded(row_stream_test::Stream(imaging::StreamJpeg2000Family, file.v),
                                             Decode(imaging::DecodeJpeg2000Family, file.v));
  }
  Bytes sun;
  sun.Be32(0x59A66A95).Be32(1).Be32(1).Be32(24).Be32(4).Be32(3).Be32(0).Be32(0).Append({0x11, 0x22, 0x33, 0});
  EXPECT_FALSE(row_stream_test::Stream(imaging::StreamJpeg2000Family, sun.v).ok);
}

}  // namespace
