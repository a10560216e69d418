#pragma once
// Compressed image bits (BI_JPEG, BI_PNG, BI_CCITTFAX) as StretchDIBits and the CHECK...FORMAT escapes
// receive them, turned into the driver boundary's EncodedImage.
#include <cstddef>
#include <cstdint>

#include "winapi/gdi/print_driver.h"
#include "platform_types/win_types.h"

namespace gdi {

// The image in bits[0, size) under compression code `compression`, of width x height pixels (0 x 0 when the
// caller does not know, as in the escapes). False for another code, and for fax bits whose header, strip
// table or strips do not fit in size bytes; the bytes themselves are the driver's to judge.
bool DescribeEncodedBits(DWORD compression, const uint8_t* bits, size_t size, int width, int height,
                         EncodedImage& out);

}  // namespace gdi
