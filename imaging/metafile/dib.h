#pragma once
// Bitmaps embedded in metafile records: a BITMAPINFO (or BITMAPCOREHEADER) with its colour table, and the
// pixel rows, read with every offset checked against the bytes the record holds. 1, 4, 8, 16, 24 and 32 bits
// per pixel, BI_RGB and BI_BITFIELDS; run-length compressed bitmaps are refused.
#include <cstdint>

#include "imaging/metafile/bytes.h"
#include "imaging/metafile/dc.h"

namespace imaging::metafile {

struct EmbeddedBitmap {
  SurfaceRef surface;  // RGB24 (ARGB32 when alpha was kept), top row first
  int width = 0;
  int height = 0;
  uint64_t bytes = 0;  // memory the surface holds
};

constexpr uint32_t DIB_PAL_COLORS = 1;

// `info` holds the header and colour table, `bits` the rows. usage DIB_PAL_COLORS takes the colour table as
// indices into `palette` (may be null). With keepAlpha, a 32-bit BI_RGB bitmap keeps its premultiplied alpha
// (an ARGB32 surface) for alpha blending; everything else is opaque. False for a malformed, compressed or
// oversized bitmap.
bool ReadDib(const Bytes& info, const Bytes& bits, uint32_t usage, const Palette* palette, EmbeddedBitmap& out,
             bool keepAlpha = false);
// A packed DIB: header, colour table and rows in one block, as WMF records and brushes store them.
bool ReadPackedDib(const Bytes& packed, uint32_t usage, const Palette* palette, EmbeddedBitmap& out);

}  // namespace imaging::metafile
