// Temporary: decoders whose real versions have not landed yet refuse every file, so the image source links and
// the formats that exist can be used meanwhile. Each entry goes away when its decoder is committed.
#include "imaging/decoders.h"

namespace imaging {

__attribute__((weak)) bool DecodeMetafile(const uint8_t*, size_t, FrameInfo&, Dib&) { return false; }
__attribute__((weak)) bool DecodeJpeg2000Family(const uint8_t*, size_t, FrameInfo&, Dib&) { return false; }

}  // namespace imaging
