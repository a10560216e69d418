#pragma once
// A frame too large to hold decoded, read as a stream of rows: the decoder hands its rows over, top row
// first, a band at a time, and never holds more than a band. What the rows look like is what the decoder's
// DIB of the same frame would hold, row for row, so a page drawn from the stream looks as one drawn from the
// DIB. Used only beyond the frame size limit; frames within it are decoded whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "platform_types/win_types.h"

namespace imaging {

// Largest pixel data of a frame streamed in bands (36000 x 36000 pixels at 24 bits). Past the size limit only
// the rows in hand take memory, but every row still takes time, and a small file can state a vast size.
constexpr uint64_t kMaxStreamedFrameBytes = uint64_t{4} << 30;
// Largest band of rows a decoder holds at once.
constexpr uint64_t kMaxBandBytes = uint64_t{16} << 20;

struct RowFormat {
  int32_t width = 0;
  int32_t height = 0;
  int bitCount = 0;              // 1, 4, 8 or 24, as the decoder's DIB would have
  std::vector<RGBQUAD> palette;  // 1 << bitCount entries for 1, 4 and 8 bits, empty for 24
  size_t Stride() const { return static_cast<size_t>(((int64_t{width} * bitCount + 31) / 32) * 4); }
};

class RowConsumer {
public:
  virtual ~RowConsumer() = default;
  // Called once, before any row, as soon as the frame's form is known (a stream may still fail after it: damaged
  // data, or a frame it cannot read a band at a time). False stops the stream.
  virtual bool Start(const RowFormat& format) = 0;
  // The next `count` rows, top first, each `stride` bytes apart in DIB row layout (a row padded to 4 bytes).
  // False stops the stream.
  virtual bool Rows(const uint8_t* rows, size_t stride, uint32_t count) = 0;
};

// A decoder's band of rows for a frame read top row first: where each row goes, and when the band is handed over.
class BandWriter {
public:
  // False when memory for the band is short.
  bool Allocate(const RowFormat& format);
  // Where frame row y (0 = top) is to be written.
  uint8_t* Row(int64_t y) { return bytes_.get() + stride_ * static_cast<size_t>(y % rows_); }
  // After row y is written: hands the band to `out` when it is full or y is the frame's last row. False when
  // the consumer stopped the stream.
  bool RowDone(int64_t y, RowConsumer& out);

private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t stride_ = 0;
  uint32_t rows_ = 1;
  int64_t height_ = 0;
};

// Streams frame info.selectedFrame of the file to `out`. True when every row reached it; info then holds the
// frame count and resolutions as the format's decoder would report them. False, with info untouched, when the
// file is not this format, the frame cannot be read in bands (*reason then says why, for the user), the data
// is damaged, or the consumer stopped the stream. The last decode error is left as it was.
using StreamFunction = bool (*)(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out,
                                std::string* reason);

bool StreamPng(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
bool StreamTiff(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
// Not for progressive JPEG, whose decoder holds the whole picture's coefficients.
bool StreamJpeg(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
// Uncompressed bitmaps of every depth, and those that hold a JPEG or PNG file; not run-length compressed ones.
bool StreamBmp(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
// Of the JPEG 2000 family decoder's formats, portable any-maps only.
bool StreamJpeg2000Family(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
// Not a run-length compressed TGA stored bottom row first.
bool StreamTga(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
bool StreamPcx(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);
// A GIF frame's screen, composited band by band (every band draws the frame's images again).
bool StreamGif(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason);

// The frame size rule for a streamed frame: a positive size within kMaxStreamedFrameBytes, and a single row
// within a band.
bool CheckStreamedFrameSize(int64_t width, int64_t height, int bitCount);

// What the user is told about a frame over a size limit: its size in pixels and bits, its bytes decoded,
// and the limit.
std::string FrameSizeReason(int64_t width, int64_t height, int bitCount, uint64_t limit);

}  // namespace imaging
