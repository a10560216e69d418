#pragma once
// The device-independent bitmap every decoder produces and every drawing call consumes: a BITMAPINFOHEADER,
// a colour table for 1, 4 and 8 bits per pixel, and the pixel rows bottom-up (the last image row first), each
// row padded to a multiple of 4 bytes. 24-bit pixels are stored blue, green, red; 32-bit pixels, which only the
// decoders that keep transparency make, blue, green, red, alpha (not premultiplied, 0 = fully transparent).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixel_memory.h"
#include "platform_types/win_types.h"

namespace imaging {

struct Dib {
  BITMAPINFOHEADER header{};     // biWidth > 0, biHeight > 0 (bottom-up), biBitCount 1, 4, 8, 24 or 32, BI_RGB
  std::vector<RGBQUAD> palette;  // 1 << biBitCount entries for 1/4/8 bits, empty for 24 and 32
  PixelBytes bits;               // Stride() * height bytes

  int Width() const { return header.biWidth; }
  int Height() const { return header.biHeight; }
  int BitCount() const { return header.biBitCount; }
  size_t Stride() const { return DibStride(header.biWidth, header.biBitCount); }
  // Image row y counted from the top (0 = top row).
  const uint8_t* TopRow(int y) const { return bits.data() + Stride() * static_cast<size_t>(Height() - 1 - y); }
  uint8_t* TopRow(int y) { return bits.data() + Stride() * static_cast<size_t>(Height() - 1 - y); }

  static size_t DibStride(int64_t width, int bitCount) {
    return static_cast<size_t>(((width * bitCount + 31) / 32) * 4);
  }
};

// Pixels of 1, 2, 4 and 8 bits sit packed in a row with the leftmost pixel in the most significant bits of its
// byte. The caller keeps x within the row's width.

// The palette index of pixel x in a packed row of 1, 2, 4 or 8 bits per pixel.
inline unsigned PixelIndex(const uint8_t* row, int64_t x, int bitCount) {
  switch (bitCount) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 2:
      return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    default:
      return row[x];
  }
}

// Stores palette index `index` at pixel x of a packed row of 1, 4 or 8 bits per pixel, replacing what was
// there and leaving the neighbouring pixels of the byte alone. The index is masked to the depth, so it never
// addresses past the colour table.
inline void SetPixelIndex(uint8_t* row, int64_t x, int bitCount, unsigned index) {
  switch (bitCount) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      if (index & 1) {
        row[x >> 3] |= bit;
      } else {
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      }
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
      break;
    }
    default:
      row[x] = static_cast<uint8_t>(index);
      break;
  }
}

}  // namespace imaging
