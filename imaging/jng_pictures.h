#pragma once
// JNG pictures that libmng cannot show, read directly: the JDAT colour data (8-bit JPEG through libjpeg, 12-bit
// through FFmpeg's decoder; of a file with both, the 8-bit image) and a JDAA alpha channel composed over the
// white background the way libmng composes its canvas. Alpha in IDAT chunks is libmng's, which reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/dib.h"

namespace imaging {

// A 24-bit DIB of the JNG file data/size; false with `reason` set when the file is not such a JNG or cannot be
// read.
bool DecodeJngPicture(const uint8_t* data, size_t size, Dib& out, std::string& reason);

}  // namespace imaging
