/*
 * Holds the size rule for streamed frames, the message a user sees for an oversized one, and
 * BandWriter's band handling. Allocate must run before Row and RowDone, which expect rows written
 * top first, one after another, since Row reuses band slots by y modulo the band's row count.
 */
#include "imaging/row_stream.h"

#include <algorithm>
#include <new>

#include "imaging/dib.h"

namespace imaging {

bool CheckStreamedFrameSize(int64_t width, int64_t height, int bitCount) {
  if (width <= 0 || height <= 0 || bitCount <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const int stored = StoredBitCount(bitCount);
  const uint64_t stride = Dib::DibStride(width, stored);
  // A decoder's own band may hold a row of 32-bit pixels; that too must fit in a band.
  if (stride > kMaxBandBytes || static_cast<uint64_t>(width) * 4 > kMaxBandBytes) return false;
  return stride * static_cast<uint64_t>(height) <= kMaxStreamedFrameBytes;
}

std::string FrameSizeReason(int64_t width, int64_t height, int bitCount, uint64_t limit) {
  const int stored = StoredBitCount(bitCount);
  const uint64_t bytes = Dib::DibStride(width, stored) * static_cast<uint64_t>(height > 0 ? height : 0);
  return "the page is " + std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
         std::to_string(stored) + " bits, " + std::to_string(bytes) + " bytes decoded, over the limit of " +
         std::to_string(limit) + " bytes";
}

bool BandWriter::Allocate(const RowFormat& format) {
  stride_ = format.Stride();
  height_ = format.height;
  // As many rows as fit in kMaxBandBytes, at least one and at most the frame's height: a 3000-byte
  // stride gives 16777216 / 3000 = 5592 rows.
  rows_ = static_cast<uint32_t>(std::clamp<uint64_t>(kMaxBandBytes / stride_, 1, static_cast<uint64_t>(height_)));
  bytes_.reset(new (std::nothrow) uint8_t[stride_ * rows_]);
  if (!bytes_) return false;
  std::fill_n(bytes_.get(), stride_ * rows_, uint8_t{0});  // the rows' padding, never written
  return true;
}

bool BandWriter::RowDone(int64_t y, RowConsumer& out) {
  // With 5592-row bands and 10000 rows, y = 5591 hands over 5592 rows, and y = 9999 hands over the
  // last 4408.
  const auto inBand = static_cast<uint32_t>(y % rows_) + 1;
  if (inBand != rows_ && y + 1 != height_) return true;
  return out.Rows(bytes_.get(), stride_, inBand);
}

}  // namespace imaging
