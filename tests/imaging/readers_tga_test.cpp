// The TGA reader: every image type, both row orders and both column orders, RLE packets that cross rows,
// colour maps with a first-entry offset, and headers or data that must be refused.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"
#include "tests/imaging/readers_fixtures.h"
#include "tests/imaging/row_stream_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::PixelRgb;

// Colours are 0xRRGGBB as PixelRgb reports them.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

struct Map {
  unsigned first = 0;
  unsigned bits = 0;
  std::vector<uint8_t> entries;  // stored bytes
  unsigned count = 0;
};

// TgaFile writes an 18-byte header (id length 3, a colour-map flag, type, map first entry, count
// and entry bits, a zero origin, width, height, pixel bits, descriptor), then the 3-byte id, the
// map entries and the data.
std::vector<uint8_t> TgaFile(unsigned type, int width, int height, unsigned bits, unsigned descriptor,
                             const std::vector<uint8_t>& data, const Map& map = {}) {
  Bytes f;
  // The map flag follows count alone, so a Map whose count exceeds its stored entries still claims
  // a map, as map-cut-short needs.
  f.U8(3).U8(map.count ? 1 : 0).U8(type).Le16(map.first).Le16(map.count).U8(map.bits);
  f.Le16(0).Le16(0).Le16(static_cast<unsigned>(width)).Le16(static_cast<unsigned>(height)).U8(bits).U8(descriptor);
  f.Text("id!").Append(map.entries).Append(data);
  return f.v;
}

// Each colour is written blue, green, red, optionally followed by a zero alpha byte: kRed becomes
// 00 00 FF.
std::vector<uint8_t> Bgr(std::initializer_list<uint32_t> colours, bool alpha = false) {
  std::vector<uint8_t> out;
  for (uint32_t c : colours) {
    out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
    if (alpha) out.push_back(0);
  }
  return out;
}

// Descriptor 0x20 stores the top row first and 0x10 stores each row right to left; the low nibble
// counts alpha bits. With 0x18, the stored order white, blue, green, red is the bottom row
// reversed, then the top row reversed.
TEST(ReadersTga, EveryTypeAndOrderDecodesTheSamePicture) {
  // The picture: red, green on top; blue, white below.
  const Map rgbMap{1, 24, Bgr({kRed, kGreen, kBlue, kWhite}), 4};
  // 16-bit map entries: 0RRRRRGG GGGBBBBB, little-endian.
  const Map map16{0, 16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, 4};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int outBits;
  };
  const Case kCases[] = {
      {"rgb-24b-bottom-left", TgaFile(2, 2, 2, 24, 0x00, Bgr({kBlue, kWhite, kRed, kGreen})), 24},
      {"rgb-24b-top-left", TgaFile(2, 2, 2, 24, 0x20, Bgr({kRed, kGreen, kBlue, kWhite})), 24},
      {"rgba-32b-top-right", TgaFile(2, 2, 2, 32, 0x38, Bgr({kGreen, kRed, kWhite, kBlue}, true)), 24},
      {"rgba-32b-bottom-right", TgaFile(2, 2, 2, 32, 0x18, Bgr({kWhite, kBlue, kGreen, kRed}, true)), 24},
      {"rgb-16b", TgaFile(2, 2, 2, 16, 0x20, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}), 24},
      {"rgb-15b", TgaFile(2, 2, 2, 15, 0x20, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}), 24},
      {"rle-rgb-24b-raw-packets", TgaFile(10, 2, 2, 24, 0x20, [] {
         Bytes b;
         // Header 0x01 is a raw packet of two pixels: the top bit clear means raw, and the low
         // seven bits hold the count less one.
         b.U8(0x01).Append(Bgr({kRed, kGreen})).U8(0x01).Append(Bgr({kBlue, kWhite}));
         return b.v;
       }()), 24},
      {"mapped-8b-first-entry-1", TgaFile(1, 2, 2, 8, 0x20, {1, 2, 3, 4}, rgbMap), 8},
      {"mapped-16b-entries", TgaFile(1, 2, 2, 8, 0x20, {0, 1, 2, 3}, map16), 8},
      {"rle-mapped-8b", TgaFile(9, 2, 2, 8, 0x00, {0x00, 3, 0x02, 4, 1, 2}, rgbMap), 8},
      {"mapped-16b-indices", TgaFile(1, 2, 2, 16, 0x20, {1, 0, 2, 0, 3, 0, 4, 0}, rgbMap), 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto d = Decode(imaging::DecodeTga, c.file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.dib.BitCount(), c.outBits);
    EXPECT_EQ(PixelRgb(d.dib, 0, 0), kRed);
    EXPECT_EQ(PixelRgb(d.dib, 1, 0), kGreen);
    EXPECT_EQ(PixelRgb(d.dib, 0, 1), kBlue);
    EXPECT_EQ(PixelRgb(d.dib, 1, 1), kWhite);
    EXPECT_EQ(d.info.frameCount, 0);
    // None of these files stores a resolution, yet 96 is reported.
    EXPECT_EQ(d.info.dpiX, 96);
  }
}

TEST(ReadersTga, GreyRunsAndMissingMapEntries) {
  // Grey RLE: a run of three 200s crossing into the second row, then a raw 7.
  const auto grey = Decode(imaging::DecodeTga, TgaFile(11, 2, 2, 8, 0x20, {0x82, 200, 0x00, 7}));
  ASSERT_TRUE(grey.ok);
  EXPECT_EQ(grey.dib.BitCount(), 8);
  EXPECT_EQ(PixelRgb(grey.dib, 0, 1), 0xC8C8C8u);
  EXPECT_EQ(PixelRgb(grey.dib, 1, 1), 0x070707u);
  // Grey with alpha keeps the grey byte.
  const auto greyAlpha = Decode(imaging::DecodeTga, TgaFile(3, 1, 1, 16, 0x28, {90, 0}));
  ASSERT_TRUE(greyAlpha.ok);
  EXPECT_EQ(PixelRgb(greyAlpha.dib, 0, 0), 0x5A5A5Au);
  // Indices the map does not cover (below its first entry, past its end) are black.
  const Map map{5, 24, Bgr({kRed}), 1};
  const auto mapped = Decode(imaging::DecodeTga, TgaFile(1, 3, 1, 8, 0x20, {4, 5, 255}, map));
  ASSERT_TRUE(mapped.ok);
  EXPECT_EQ(PixelRgb(mapped.dib, 0, 0), kBlack);
  EXPECT_EQ(PixelRgb(mapped.dib, 1, 0), kRed);
  EXPECT_EQ(PixelRgb(mapped.dib, 2, 0), kBlack);
  // Little-endian 16-bit indices 5 and 0xFFFF.
  const auto mapped16 = Decode(imaging::DecodeTga, TgaFile(1, 2, 1, 16, 0x20, {5, 0, 0xFF, 0xFF}, map));
  ASSERT_TRUE(mapped16.ok);
  EXPECT_EQ(PixelRgb(mapped16.dib, 0, 0), kRed);
  EXPECT_EQ(PixelRgb(mapped16.dib, 1, 0), kBlack);
}

TEST(ReadersTga, BadFilesAreRefused) {
  const Map map{0, 24, Bgr({kRed}), 1};
  // The header claims 200 entries of 3 bytes, but only 3 bytes and one pixel byte follow.
  std::vector<uint8_t> mapCut = TgaFile(1, 1, 1, 8, 0, {0}, Map{0, 24, Bgr({kRed}), 200});
  // rle-cut-short is a run header of 16 pixels with no colour bytes; rle-raw-packet-cut asks for
  // two pixels (6 bytes) but gets 3; header-only is one byte short of the 18-byte header.
  readers_test::ExpectRefused(imaging::DecodeTga, {
      {"pixels-cut-short", TgaFile(2, 2, 2, 24, 0, Bgr({kRed, kGreen, kBlue}))},
      {"rle-cut-short", TgaFile(10, 4, 4, 24, 0, {0x8F})},
      {"rle-raw-packet-cut", TgaFile(10, 2, 1, 24, 0, {0x01, 0, 0, 0})},
      {"type-4", TgaFile(4, 1, 1, 24, 0, Bgr({kRed}))},
      {"depth-12", TgaFile(2, 1, 1, 12, 0, {0, 0})},
      {"mapped-without-map", TgaFile(1, 1, 1, 8, 0, {0})},
      {"grey-at-24-bits", TgaFile(3, 1, 1, 24, 0, Bgr({kRed}))},
      {"zero-width", TgaFile(2, 0, 1, 24, 0, Bgr({kRed}))},
      {"huge-65535-square", TgaFile(10, 65535, 65535, 24, 0, std::vector<uint8_t>(4096, 0xFF))},
      {"map-cut-short", mapCut},
      {"interleaved", TgaFile(2, 1, 1, 24, 0x40, Bgr({kRed}))},
      {"header-only", std::vector<uint8_t>(17, 0)},
  });
}

// Rows read a band at a time are the decoder's rows for every output depth, row and column order, and for run-length
// data stored top row first (each file's rows hold about 17 MB decoded, past one band); run-length data stored
// bottom row first is refused with its reason.
TEST(StreamTga, BandsHoldTheDecodersRowsAndBottomUpRunsAreRefused) {
  struct Case {
    const char* name;
    unsigned type;
    // 1366 pixels × 3 bytes is 4,098 bytes; 4,100 one-byte pixels give 4,100.
    int width;  // about 4,100 bytes a decoded row
    unsigned bits;
    unsigned descriptor;
  };
  const Case kCases[] = {
      {"true-colour-24", 2, 1366, 24, 0},          {"true-colour-32-top-down-right-to-left", 2, 1366, 32, 0x30},
      {"true-colour-16", 2, 1366, 16, 0},          {"mapped-8-top-down", 1, 4100, 8, 0x20},
      {"grey-8-right-to-left", 3, 4100, 8, 0x10},  {"rle-24-top-down", 10, 1366, 24, 0x20},
  };
  constexpr int kHeight = 4200;
  uint32_t seed = 99;
  // A linear congruential generator with a fixed seed, so every run builds the same files; each
  // byte is bits 16 to 23 of the state.
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t pixelBytes = (c.bits + 7) / 8;
    const uint64_t total = uint64_t{static_cast<uint32_t>(c.width)} * kHeight;
    std::vector<uint8_t> data;
    // Types 9 and up are run-length: packets of 1 to 128 pixels, where a run carries one pixel
    // value and a raw packet carries count values.
    if (c.type >= 9) {
      for (uint64_t pixel = 0; pixel < total;) {
        const unsigned count = next() % 128 + 1;
        const bool run = next() & 1;
        data.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1)));
        for (size_t i = 0; i < (run ? 1 : count) * pixelBytes; ++i) data.push_back(next());
        pixel += count;
      }
    } else {
      data.resize(total * pixelBytes);
      for (uint8_t& b : data) b = next();
    }
    Map map;
    if (c.type == 1) {
      // Mapped files get a full 256-entry map of random 24-bit colours, so every index is covered.
      map = Map{0, 24, {}, 256};
      for (int i = 0; i < 3 * 256; ++i) map.entries.push_back(next());
    }
    const std::vector<uint8_t> file = TgaFile(c.type, c.width, kHeight, c.bits, c.descriptor, data, map);
    row_stream_test::ExpectStreamedAsDecoded(row_stream_test::Stream(imaging::StreamTga, file),
                                             Decode(imaging::DecodeTga, file));
  }
  const row_stream_test::Streamed refused =
      row_stream_test::Stream(imaging::StreamTga, TgaFile(10, 2, 1, 24, 0, {0x81, 1, 2, 3}));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.reason.find("run-length"), std::string::npos) << refused.reason;
}

}  // namespace
