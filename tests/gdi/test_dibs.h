#pragma once
// Small DIBs for the GDI and XPS tests, built pixel by pixel.
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/dib.h"

namespace gditest {

// A DIB of bitCount (1, 4, 8, 24) bits; pixel(x, y) gives the palette index, or 0xRRGGBB for 24 bits, of the
// pixel in column x of row y counted from the top. palette is used for 1/4/8 bits (padded with black).
imaging::Dib MakeDib(int bitCount, int width, int height, const std::vector<uint32_t>& paletteRgb,
                     const std::function<uint32_t(int x, int y)>& pixel);

// The colour (0xRRGGBB) of a DIB pixel, row y from the top.
uint32_t DibColour(const imaging::Dib& dib, int x, int y);

// A BITMAPINFO with its colour table, as StretchDIBits takes it, for a DIB.
std::vector<uint8_t> BitmapInfoOf(const imaging::Dib& dib);

}  // namespace gditest
