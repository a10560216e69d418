#pragma once
// The device-independent bitmap every decoder produces and every drawing call consumes: a BITMAPINFOHEADER,
// a colour table for 1, 4 and 8 bits per pixel, and the pixel rows bottom-up (the last image row first), each
// row padded to a multiple of 4 bytes. 24-bit pixels are stored blue, green, red; 32-bit pixels, which only the
// decoders that keep transparency make, blue, green, red, alpha (not premultiplied, 0 = fully transparent).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "winapi/win_types.h"

namespace imaging {

struct Dib {
  BITMAPINFOHEADER header{};     // biWidth > 0, biHeight > 0 (bottom-up), biBitCount 1, 4, 8, 24 or 32, BI_RGB
  std::vector<RGBQUAD> palette;  // 1 << biBitCount entries for 1/4/8 bits, empty for 24 and 32
  std::vector<uint8_t> bits;     // Stride() * height bytes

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

}  // namespace imaging
