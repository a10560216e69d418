#pragma once
// The metafile player's entry point. The player (its playback DC and record players, on cairo) is built as the
// plug-in tessaly-metafile.so and opened by decode_metafile.cpp the first time a metafile is played, so that
// runs without metafiles load neither cairo nor what it brings. A plain C function across the boundary: the
// program and the plug-in share no C++ objects.
#include <cstddef>
#include <cstdint>

namespace imaging::metafile {

// Plays the placeable WMF or EMF picture in data/size, width x height pixels as its header gives them, over
// white, and writes the picture as 24-bit blue, green, red pixels: row y (top first) starts at
// topRow + y * rowStride. Returns 1 when the picture was played, 0 when the file is refused (a header that
// does not give this size, a bad record, too much work) or memory ran out; the rows are then undefined.
using PlayMetafileFunction = int (*)(const uint8_t* data, size_t size, int width, int height, uint8_t* topRow,
                                     ptrdiff_t rowStride);
// Versioned, so a plug-in from another build of the program is refused rather than called wrongly.
inline constexpr const char* kPlayMetafileSymbol = "TessalyPlayMetafile_1";

}  // namespace imaging::metafile
