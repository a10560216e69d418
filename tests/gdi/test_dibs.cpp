/*
 * Builds small uncompressed DIBs at 1, 4, 8 or 24 bits from a per-pixel callback, reads a pixel's
 * colour back, and packs a DIB's header and colour table into the BITMAPINFO bytes that
 * StretchDIBits takes. MakeDib and DibColour use the same bit packing: most significant bits
 * leftmost for 1 and 4 bits, blue-green-red byte order for 24 bits. Tests can therefore draw a DIB
 * and compare rendered pixels against DibColour on that same DIB.
 */
#include "tests/gdi/test_dibs.h"

#include <cstring>

namespace gditest {

imaging::Dib MakeDib(int bitCount, int width, int height, const std::vector<uint32_t>& paletteRgb,
                     const std::function<uint32_t(int x, int y)>& pixel) {
  imaging::Dib dib;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = width;
  dib.header.biHeight = height;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(bitCount);
  dib.header.biCompression = BI_RGB;
  if (bitCount <= 8) {
    // The palette always has 2^bitCount entries, black by default. Extra entries in paletteRgb are
    // ignored and missing ones stay black.
    dib.palette.assign(size_t{1} << bitCount, RGBQUAD{0, 0, 0, 0});
    for (size_t i = 0; i < paletteRgb.size() && i < dib.palette.size(); ++i) {
      uint32_t c = paletteRgb[i];
      // RGBQUAD holds blue, green, red in that order, so the low byte of 0xRRGGBB goes to rgbBlue.
      dib.palette[i] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
  }
  // The rows start zeroed because the 1- and 4-bit cases below OR each pixel into shared bytes.
  dib.bits.assign(dib.Stride() * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.TopRow(y);
    for (int x = 0; x < width; ++x) {
      uint32_t v = pixel(x, y);
      switch (bitCount) {
        case 1:
          // The leftmost pixel is in the high bit: x = 0 sets bit 7 of byte 0, and x = 9 sets bit
          // 6 of byte 1.
          row[x / 8] = static_cast<uint8_t>(row[x / 8] | ((v & 1) << (7 - x % 8)));
          break;
        case 4:
          // Even columns take the high nibble: x = 2 goes to the top nibble of byte 1, and x = 3
          // to its low nibble.
          row[x / 2] = static_cast<uint8_t>(row[x / 2] | ((v & 0xF) << (x % 2 ? 0 : 4)));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        default:
          // 24-bit pixels are stored blue, green, red, the low byte of v first.
          row[3 * x] = static_cast<uint8_t>(v);
          row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
  return dib;
}

uint32_t DibColour(const imaging::Dib& dib, int x, int y) {
  const uint8_t* row = dib.TopRow(y);
  int index = 0;
  switch (dib.BitCount()) {
    case 1:
      // These reads undo MakeDib's packing bit for bit, so a pixel written as index i reads back
      // as palette[i].
      index = (row[x / 8] >> (7 - x % 8)) & 1;
      break;
    case 4:
      index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
      break;
    case 8:
      index = row[x];
      break;
    default:
      return static_cast<uint32_t>(row[3 * x]) | static_cast<uint32_t>(row[3 * x + 1]) << 8 |
             static_cast<uint32_t>(row[3 * x + 2]) << 16;
  }
  const RGBQUAD& q = dib.palette[static_cast<size_t>(index)];
  return static_cast<uint32_t>(q.rgbBlue) | static_cast<uint32_t>(q.rgbGreen) << 8 |
         static_cast<uint32_t>(q.rgbRed) << 16;
}

std::vector<uint8_t> BitmapInfoOf(const imaging::Dib& dib) {
  // The buffer is the 40-byte header plus 4 bytes per palette entry: 48 bytes at 1 bit, 1064 at 8
  // bits, and the header alone at 24 bits, whose palette is empty.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + dib.palette.size() * sizeof(RGBQUAD));
  memcpy(info.data(), &dib.header, sizeof(BITMAPINFOHEADER));
  if (!dib.palette.empty()) {
    memcpy(info.data() + sizeof(BITMAPINFOHEADER), dib.palette.data(), dib.palette.size() * sizeof(RGBQUAD));
  }
  return info;
}

}  // namespace gditest
