#pragma once
// Whether an embedded ICC profile describes sRGB, judged by what it says about colour (its colorants, white
// point and tone curves), never by its name. An image tagged with such a profile looks the same in a reader
// that applies the profile and in one that takes its samples as sRGB, so it may go to every reader as it is.
#include <cstddef>
#include <cstdint>

namespace imaging {

// True for a matrix-and-curve RGB profile whose colorants are sRGB's primaries adapted to D50, whose white
// point is D50 or D65, and whose three tone curves give every 8-bit level back to within half a level under
// the sRGB curve. Profiles with lookup tables (which a reader may prefer to the matrix), malformed ones and
// anything else are not.
bool IsSrgbProfile(const uint8_t* profile, size_t size);

// The same for the body of a PNG iCCP chunk (name, compression method, zlib data). The profile is inflated
// into a bounded buffer; one that is larger, or does not inflate, is not sRGB.
bool IsSrgbPngProfile(const uint8_t* chunkBody, size_t size);

}  // namespace imaging
