#pragma once
// Lossless PNG encoding of a DIB for an image part. 1-bit DIBs become 1-bit PNGs, 4- and 8-bit DIBs grey
// PNGs when their palette is the matching grey ramp and palette PNGs otherwise, 24-bit DIBs RGB PNGs and 32-bit
// (blue, green, red, alpha) DIBs RGBA PNGs. Every
// PNG states 96 dots per inch (pHYs 3780 per metre), so a reader's idea of its size is its pixel size and
// the page markup alone decides where and how large it is drawn. Fast compression: pages are big and the
// package is written while printing. Equal DIBs give equal bytes.
#include <string>

#include "imaging/dib.h"
#include "xps/byte_sink.h"

namespace xps {

// Checks that the DIB is one the encoder takes (BI_RGB, 1/4/8/24/32 bits, positive size, palette and bits of
// the sizes the header implies). Empty when it is; otherwise what is wrong.
std::string CheckDib(const imaging::Dib& dib);

// Encodes the DIB into the sink. False when the DIB is refused, the encoder fails or the sink refuses
// bytes; *error then says which (a sink failure leaves the sink's own reason with the sink).
bool EncodePng(const imaging::Dib& dib, ByteSink& sink, std::string* error);

}  // namespace xps
