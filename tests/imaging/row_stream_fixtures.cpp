/*
 * Rebuilds a streamed frame as a DIB and compares it with a decoder's DIB of the same file. Stream
 * hands a Collector to the stream function; the Collector allocates the DIB when Start arrives,
 * then copies each band's rows into it from the top down and records each band's row count.
 * Difference checks size, depth, colour table and row pixels in that order, and reports the first
 * mismatch. ExpectStreamedAsDecoded calls Difference and also compares the resolution and frame
 * count.
 */
#include "tests/imaging/row_stream_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace row_stream_test {
namespace {

class Collector final : public imaging::RowConsumer {
public:
  explicit Collector(Streamed& out) : out_(out) {}
  bool Start(const imaging::RowFormat& format) override {
    // A second Start is refused, so the format cannot change after allocation.
    if (started_) return false;
    started_ = true;
    if (!imaging::AllocateDib(out_.dib, format.width, format.height, format.bitCount)) return false;
    out_.dib.palette = format.palette;
    return true;
  }
  bool Rows(const uint8_t* rows, size_t stride, uint32_t count) override {
    // Refused before Start, past the last row, or when the stride differs from the DIB's, so each
    // copied row fills exactly one DIB row.
    if (!started_ || next_ + static_cast<int>(count) > out_.dib.Height() || stride != out_.dib.Stride()) return false;
    for (uint32_t r = 0; r < count; ++r) std::memcpy(out_.dib.TopRow(next_++), rows + stride * r, stride);
    out_.bands.push_back(count);
    return true;
  }
  int RowsTaken() const { return next_; }

private:
  Streamed& out_;
  bool started_ = false;
  int next_ = 0;
};

}  // namespace

Streamed Stream(imaging::StreamFunction stream, const std::vector<uint8_t>& bytes, int32_t frame) {
  Streamed result;
  // Set before the call so that the stream reads this frame.
  result.info.selectedFrame = frame;
  Collector collector(result);
  result.ok = stream(bytes.data(), bytes.size(), result.info, collector, &result.reason);
  // A stream that says it is done has handed over every row.
  if (result.ok && collector.RowsTaken() != result.dib.Height()) result.ok = false, result.reason = "rows missing";
  return result;
}

std::string Difference(const imaging::Dib& a, const imaging::Dib& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return "sizes differ";
  if (a.BitCount() != b.BitCount()) return "depths differ";
  if (a.palette.size() != b.palette.size()) return "colour tables differ in size";
  for (size_t i = 0; i < a.palette.size(); ++i) {
    const RGBQUAD& p = a.palette[i];
    // Only red, green and blue are compared; the fourth byte of each entry is not.
    const RGBQUAD& q = b.palette[i];
    if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) {
      return "colour table entry " + std::to_string(i) + " differs";
    }
  }
  const size_t rowBytes = (static_cast<size_t>(a.Width()) * a.BitCount() + 7) / 8;
  // A width of 130 at 1 bit gives 17 row bytes and 6 spare bits, so the mask 0xC0 keeps pixels 128
  // and 129 in the last byte's top two bits; a whole last byte gives a spare of 0 and the mask
  // 0xFF.
  const int spare = static_cast<int>(rowBytes * 8 - static_cast<size_t>(a.Width()) * a.BitCount());
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* p = a.TopRow(y);
    const uint8_t* q = b.TopRow(y);
    // The bits past the last pixel of a packed row are padding.
    const uint8_t lastMask = static_cast<uint8_t>(0xFF << spare);
    if (std::memcmp(p, q, rowBytes - 1) != 0 || ((p[rowBytes - 1] ^ q[rowBytes - 1]) & lastMask) != 0) {
      return "row " + std::to_string(y) + " differs";
    }
  }
  return {};
}

void ExpectStreamedAsDecoded(const Streamed& streamed, const readers_test::Decoded& decoded) {
  ASSERT_TRUE(decoded.ok);
  ASSERT_TRUE(streamed.ok) << streamed.reason;
  // The test files hold more rows than one band, so a single band would mean the frame was not
  // streamed.
  EXPECT_GE(streamed.bands.size(), 2u);
  EXPECT_EQ(Difference(streamed.dib, decoded.dib), "");
  EXPECT_EQ(streamed.info.dpiX, decoded.info.dpiX);
  EXPECT_EQ(streamed.info.dpiY, decoded.info.dpiY);
  EXPECT_EQ(streamed.info.frameCount, decoded.info.frameCount);
}

}  // namespace row_stream_test
