#pragma once
// Fixtures for the watermark drawing tests: an image file to draw and where a glyph run lands on the page. The
// pages they draw on are in tests/support/print_capture.h.
#include <cstdint>
#include <numeric>
#include <string>

#include "winapi/gdi/print_driver.h"

namespace watermarktest {

// A 24-bit BMP file of width x height pixels whose left half is red and right half green.
inline std::string RedGreenBmp(int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = stride * static_cast<uint32_t>(height);
  std::string bmp(54 + pixelBytes, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    bmp[at] = static_cast<char>(v & 0xFF);
    bmp[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, pixelBytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;  // blue, green, red
      bool red = x < width / 2;
      bmp[at + 1] = static_cast<char>(red ? 0 : 0xFF);
      bmp[at + 2] = static_cast<char>(red ? 0xFF : 0);
    }
  }
  return bmp;
}

// Where a glyph run's point (x, y) in run units lands on the page, in dots.
inline gdi::PointD OnPage(const gdi::GlyphRun& run, double x, double y) {
  const gdi::Matrix& m = run.deviceMatrix;
  return {x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy};
}

// Sum of a run's advances, in run units.
inline double RunWidth(const gdi::GlyphRun& run) { return std::accumulate(run.advances.begin(), run.advances.end(), 0.0); }

}  // namespace watermarktest
