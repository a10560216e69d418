// Wireless bitmaps (WBMP type 0): a multi-byte type, a fixed header byte, multi-byte width and height, then
// rows of 1 bit per pixel padded to whole bytes, 1 for white and 0 for black.
#include <algorithm>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"

namespace imaging {

namespace {

// A multi-byte integer: 7 bits per byte, most significant first, the top bit set on every byte but the last.
// More than 4 bytes (28 bits) is refused, so the value always fits and a run of continuation bytes ends.
bool ReadMultiByte(reader::ByteCursor& in, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!in.U8(b)) return false;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

bool DecodeWbmp(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  (void)info;
  if (data == nullptr) return false;
  reader::ByteCursor in(data, size);
  uint32_t type, width, height;
  uint8_t fixedHeader;
  if (!ReadMultiByte(in, type) || type != 0) return false;
  // Extension headers (top bit) and the reserved bits are never set in type 0 files.
  if (!in.U8(fixedHeader) || fixedHeader != 0) return false;
  if (!ReadMultiByte(in, width) || !ReadMultiByte(in, height)) return false;
  if (!CheckFrameSize(width, height, 1)) return false;
  const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
  // No signature to go by, so only a file holding every row counts as a WBMP.
  const uint8_t* rows = in.Take(rowBytes * height);
  if (rows == nullptr) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, 1)) return false;
  dib.palette[1] = reader::Rgb(255, 255, 255);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rows + rowBytes * y;
    std::copy(src, src + rowBytes, dib.TopRow(static_cast<int>(y)));
  }
  out = std::move(dib);
  return true;
}

}  // namespace imaging
