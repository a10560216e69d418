#include "xps/dib_mirror.h"

#include <algorithm>
#include <cstring>

namespace xps {
namespace {

int IndexAt(const uint8_t* row, int x, int bits) {
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
  return row[x];
}

void PutIndex(uint8_t* row, int x, int bits, int value) {
  if (bits == 1) {
    row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (value << (7 - (x & 7))));
  } else if (bits == 4) {
    row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | (value << ((x & 1) ? 0 : 4)));
  } else {
    row[x] = static_cast<uint8_t>(value);
  }
}

}  // namespace

imaging::Dib MirrorDib(const imaging::Dib& dib, bool horizontal, bool vertical) {
  imaging::Dib out;
  out.header = dib.header;
  out.palette = dib.palette;
  out.bits.assign(dib.Stride() * static_cast<size_t>(dib.Height()), 0);
  const int width = dib.Width(), height = dib.Height(), bits = dib.BitCount();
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
      for (int x = 0; x < width; ++x) PutIndex(row, x, bits, IndexAt(in, width - 1 - x, bits));
    }
  }
  return out;
}

}  // namespace xps
