// The WBMP reader: multi-byte sizes, 1 for white, and the bounds on its header integers and its data.
#include <gtest/gtest.h>

#include "imaging/decoders.h"
#include "tests/imaging/readers_fixtures.h"

namespace {

using readers_test::Bytes;
using readers_test::Decode;
using readers_test::PixelRgb;

TEST(ReadersWbmp, MultiByteWidthAndWhiteBits) {
  // Width 130 as the two bytes 0x81 0x02; 17 bytes a row.
  Bytes f;
  f.U8(0).U8(0).U8(0x81).U8(0x02).U8(2);
  f.U8(0x80).Fill(16, 0).U8(0x00).Fill(15, 0).U8(0x40);
  const auto d = Decode(imaging::DecodeWbmp, f.v);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.dib.Width(), 130);
  EXPECT_EQ(d.dib.Height(), 2);
  EXPECT_EQ(d.dib.BitCount(), 1);
  EXPECT_EQ(PixelRgb(d.dib, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelRgb(d.dib, 1, 0), 0u);
  EXPECT_EQ(PixelRgb(d.dib, 129, 1), 0xFFFFFFu);
  EXPECT_EQ(d.info.frameCount, 0);
  EXPECT_EQ(d.info.dpiX, 96);
}

TEST(ReadersWbmp, BadFilesAreRefused) {
  readers_test::ExpectRefused(imaging::DecodeWbmp, {
      {"type-1", {1, 0, 1, 1, 0}},
      {"extension-headers", {0, 0x80, 1, 1, 0}},
      {"endless-multi-byte-width", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1, 0}},
      {"zero-height", {0, 0, 1, 0}},
      {"rows-missing", {0, 0, 8, 3, 0xFF, 0xFF}},
      {"huge-without-rows", {0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0}},
      {"empty", {}},
  });
}

}  // namespace
