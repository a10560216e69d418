#pragma once
// Mirrored copies of a DIB. The driver draws a mirrored image as an upright picture of mirrored pixels
// rather than through a negative scale, because readers then sample it exactly as an upright one.
#include "imaging/dib.h"

namespace xps {

// A copy of dib with its columns reversed (horizontal) and/or its rows reversed (vertical).
imaging::Dib MirrorDib(const imaging::Dib& dib, bool horizontal, bool vertical);

}  // namespace xps
