/*
 * Copies a DIB row by row into a new DIB with the same header and palette. It reverses the row
 * order for a vertical mirror and the pixel order within each row for a horizontal one.
 */
#include "xps/dib_mirror.h"

#include <algorithm>
#include <cstring>

namespace xps {

imaging::Dib MirrorDib(const imaging::Dib& dib, bool horizontal, bool vertical) {
  imaging::Dib out;
  out.header = dib.header;
  out.palette = dib.palette;
  out.bits.assign(dib.Stride() * static_cast<size_t>(dib.Height()), 0);
  const int width = dib.Width(), height = dib.Height(), bits = dib.BitCount();
  // Only a row's pixel bytes are copied, and the padding up to the stride stays zero. A 3-pixel
  // 4-bit row is (12 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = dib.TopRow(vertical ? height - 1 - y : y);
    uint8_t* row = out.TopRow(y);
    if (!horizontal) {
      memcpy(row, in, rowBytes);
    } else if (bits >= 24) {
      const size_t step = static_cast<size_t>(bits / 8);
      for (int x = 0; x < width; ++x) memcpy(row + step * x, in + step * (width - 1 - x), step);
    } else {
      for (int x = 0; x < width; ++x) imaging::SetPixelIndex(row, x, bits, imaging::PixelIndex(in, width - 1 - x, bits));
    }
  }
  return out;
}

}  // namespace xps
