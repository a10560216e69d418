#pragma once
// Shared body of the imaging readers' fuzz targets: decodes the first, second and last frame (and a frame
// index outside any file) from the fuzzer's bytes and aborts when a decoded frame breaks the DIB contract.
// Decoders that keep transparency (withAlpha) may also give 32-bit frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/decoders.h"
#include "imaging/row_stream.h"

namespace readers_fuzz {

// Inputs above this are cut off: the readers' costs grow with the frame, not the file, and larger inputs
// only slow the search.
constexpr size_t kMaxInput = 1u << 20;

inline void CheckFrame(const imaging::Dib& dib, bool withAlpha) {
  const int bits = dib.BitCount();
  if (dib.Width() <= 0 || dib.Height() <= 0) std::abort();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(withAlpha && bits == 32)) std::abort();
  if (dib.bits.size() != dib.Stride() * static_cast<size_t>(dib.Height())) std::abort();
  if (dib.bits.size() > imaging::kMaxFrameBytes) std::abort();
  if (dib.palette.size() != (bits >= 24 ? 0u : (size_t{1} << bits))) std::abort();
}

template <typename Decode>
int Run(Decode decode, const uint8_t* data, size_t size, bool withAlpha = false, size_t maxInput = kMaxInput) {
  if (size > maxInput) return 0;
  imaging::FrameInfo info;
  imaging::Dib dib;
  if (!decode(data, size, info, dib)) {
    // A failed decode leaves what it was given untouched.
    if (info.frameCount != 0 || info.dpiX != 96 || info.dpiY != 96 || !dib.bits.empty()) std::abort();
    return 0;
  }
  CheckFrame(dib, withAlpha);
  // Later frames, and an index past any file's frames (multi-frame formats refuse it, others ignore it).
  const int32_t count = info.frameCount;
  for (int32_t frame : {int32_t{1}, count - 1, int32_t{1} << 30}) {
    if (frame <= 0) continue;
    imaging::FrameInfo again = info;
    again.selectedFrame = frame;
    imaging::Dib next;
    if (decode(data, size, again, next)) CheckFrame(next, withAlpha);
  }
  return 0;
}

// A format's plain decoder and the one that keeps transparency: each input goes to one of them, chosen by its
// last byte, so a slow file costs no more than before and mutations reach both.
template <typename Decode>
int RunPlainOrWithAlpha(Decode plain, Decode withAlpha, const uint8_t* data, size_t size) {
  const bool alpha = size > 0 && (data[size - 1] & 1) != 0;
  return alpha ? Run(withAlpha, data, size, true) : Run(plain, data, size);
}

// Checks a frame streamed in bands against the same contract, row by row; stops after kMaxStreamedRows bytes of
// rows, so a small input stating a vast frame costs no more than a decode would.
class CheckingConsumer final : public imaging::RowConsumer {
public:
  static constexpr size_t kMaxStreamedRows = size_t{64} << 20;
  bool Start(const imaging::RowFormat& format) override {
    const int bits = format.bitCount;
    if (started_ || format.width <= 0 || format.height <= 0) std::abort();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) std::abort();
    if (format.palette.size() != (bits == 24 ? 0u : (size_t{1} << bits))) std::abort();
    started_ = true;
    format_ = format;
    return true;
  }
  bool Rows(const uint8_t* rows, size_t stride, uint32_t count) override {
    if (!started_ || stride != format_.Stride() || count == 0 || count > static_cast<uint32_t>(format_.height - taken_)) std::abort();
    volatile uint8_t sink = 0;
    for (uint32_t r = 0; r < count; ++r) sink = static_cast<uint8_t>(sink ^ rows[stride * r + stride - 1]);
    taken_ += count;
    bytes_ += stride * count;
    return bytes_ < kMaxStreamedRows;
  }
  bool Complete() const { return started_ && taken_ == format_.height; }

private:
  imaging::RowFormat format_;
  bool started_ = false;
  int32_t taken_ = 0;
  size_t bytes_ = 0;
};

// The frame streamed instead of decoded: a stream that says it is done has handed over every row, and one
// that failed left the frame info alone.
inline int RunStream(imaging::StreamFunction stream, const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  imaging::FrameInfo info;
  CheckingConsumer rows;
  std::string reason;
  if (stream(data, size, info, rows, &reason)) {
    if (!rows.Complete()) std::abort();
  } else if (info.frameCount != 0 || info.dpiX != 96 || info.dpiY != 96) {
    std::abort();
  }
  return 0;
}

}  // namespace readers_fuzz
