#pragma once
// The part of a Windows bitmap that .bmp files and the BMP images inside .ico files share: an information
// header (OS/2 core, OS/2 2.x, BITMAPINFOHEADER, V4 or V5), optional colour masks, a colour table and the
// pixels. Decoded into a DIB of 1, 4 or 8 bits per pixel with the table kept, or 24 bits for every other depth.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/dib.h"
#include "imaging/row_stream.h"

namespace imaging::reader {

struct DibBodyOptions {
  // Offset of the pixel data from `info`; 0 means straight after the header, the masks and the colour table.
  uint64_t pixelOffset = 0;
  // An icon image: the header's height counts the colour image and the AND mask below it, so only the upper
  // half is the picture; compressed and embedded JPEG/PNG data are refused.
  bool icon = false;
  // Keep the bitmap's transparency (see DecodeBmpWithAlpha): an alpha channel of 16- or 32-bit pixels, or an
  // icon's AND mask, makes the result 32-bit.
  bool keepAlpha = false;
};

struct DibBodyResolution {
  int32_t xPelsPerMeter = 0;  // 0 when the header has no such field
  int32_t yPelsPerMeter = 0;
};

// Decodes the bitmap whose information header starts at `info`, reading nothing outside [info, info + size).
// On success fills `out` (replacing its contents) and `resolution`; on failure leaves both untouched. The
// frame size is checked with CheckFrameSize before any pixel memory is allocated, and uncompressed pixel data
// that the buffer cannot hold is refused before allocating.
bool DecodeDibBody(const uint8_t* info, size_t size, const DibBodyOptions& options, Dib& out,
                   DibBodyResolution& resolution);

// The same bitmap's rows handed to `out` a band at a time, top row first, exactly as DecodeDibBody's DIB holds
// them (without transparency); a body that holds a JPEG or PNG file streams that file. Run-length compressed
// bodies are refused with *reason.
bool StreamDibBody(const uint8_t* info, size_t size, const DibBodyOptions& options, RowConsumer& out,
                   std::string* reason, DibBodyResolution& resolution);

}  // namespace imaging::reader
