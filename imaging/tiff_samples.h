#pragma once
// The TIFF sample reader for the pages libtiff's RGBA interface cannot take: it reads decoded strips or tiles
// through libtiff and unpacks the samples itself. Any depth from 1 to 16 bits and 24, 32 and 64; unsigned,
// signed and IEEE floating point samples; contiguous and separate planes; strips and tiles; grey (min-is-white
// and min-is-black), palette, RGB, CMYK, YCbCr without subsampling, and CIE, ICC and ITU L*a*b*. Extra samples
// are skipped. Floating point samples are mapped to 8 bits by their range: 0 to 1 when every value lies there,
// otherwise the page's smallest to its largest value. Integer samples deeper than 8 bits keep their top 8 bits
// and shallower ones spread over 0-255, as libtiff's RGBA reader shows them.
#include <tiffio.h>

#include <string>
#include <vector>

#include "imaging/dib.h"

namespace imaging::tiff {

// Decodes the current directory of tif into `out`: 8 bits with a grey table for grey pages of up to 8 bits, 8
// bits with the file's colour table for palette pages of up to 8 bits, 24 bits for everything else. Rows land in file order,
// reversed when flipV is set. False with `reason` set when the page cannot be read; `out` may then hold a
// partial picture.
bool ReadSamples(TIFF* tif, bool flipV, Dib& out, std::string& reason);

// The page's colour map for `bits`-bit indices (1 << bits entries). Maps whose entries all stay below 256 were
// written with 8-bit values and are taken as such. False when the page has none.
bool ColourMap(TIFF* tif, int bits, std::vector<RGBQUAD>& table);

}  // namespace imaging::tiff
