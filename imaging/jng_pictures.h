#pragma once
// JNG pictures that libmng cannot show (progressive JPEG alpha channels among them), read with libjpeg: the
// JDAT colour data, and a JDAA alpha channel composed over the white background the way libmng composes its
// canvas. 8-bit JPEG data only; alpha in IDAT chunks is libmng's, which reads it.
#include <cstddef>
#include <cstdint>

#include "imaging/dib.h"

namespace imaging {

// A 24-bit DIB of the JNG file data/size; false when the file is not such a JNG or cannot be read.
bool DecodeJngWithLibjpeg(const uint8_t* data, size_t size, Dib& out);

}  // namespace imaging
