// The imaging layer's own 8-bit palette format. Layout, all little-endian:
//
//   offset 0   width, 16 bits          offset 4   the byte 3
//   offset 2   height, 16 bits         offset 5   the 32-bit value 0x01000000 (bytes 00 00 00 01)
//   offset 9   256 palette entries of 3 bytes each: red, green, blue
//   offset 777 width × height bytes, one palette index per pixel, rows top to bottom, no row padding
//
// Detection tries this format near the end, and its header is weak, so a file must hold every pixel.
#include <algorithm>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"

namespace imaging {

bool DecodePalette8(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  (void)info;
  constexpr size_t kHeaderSize = 9;
  constexpr size_t kPaletteSize = 256 * 3;
  if (data == nullptr || size < kHeaderSize + kPaletteSize) return false;
  const uint16_t width = reader::Le16(data);
  const uint16_t height = reader::Le16(data + 2);
  if (data[4] != 3 || reader::Le32(data + 5) != 0x01000000u) return false;
  if (!CheckFrameSize(width, height, 8)) return false;
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > size - kHeaderSize - kPaletteSize) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, 8)) return false;
  const uint8_t* palette = data + kHeaderSize;
  for (size_t i = 0; i < 256; ++i) dib.palette[i] = reader::Rgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  const uint8_t* src = palette + kPaletteSize;
  for (int y = 0; y < height; ++y) std::copy(src + size_t{width} * y, src + size_t{width} * (y + 1), dib.TopRow(y));
  out = std::move(dib);
  return true;
}

}  // namespace imaging
