#pragma once
// Fixtures for the GDI text, GDI+ and XPS text suites: fonts and a solid-colour BMP writer. The pages they
// print on are in tests/support/print_capture.h.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "winapi/gdi/gdi.h"

namespace texttest {

// A LOGFONTA with a face, an lfHeight and the style bytes.
inline LOGFONTA MakeFont(const char* face, LONG height, LONG weight = FW_NORMAL, bool italic = false,
                         bool underline = false, bool strikeout = false) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeout;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return lf;
}

// Writes a width x height 24-bit BMP file of one colour.
inline void WriteSolidBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) & ~3;
  std::string bytes(54, '\0');
  auto put = [&bytes](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put(2, static_cast<uint32_t>(54 + stride * height), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    row.resize(static_cast<size_t>(stride), '\0');
    bytes += row;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace texttest
