/*
 * Turns a compression code and a byte buffer into an EncodedImage whose spans point into bits,
 * without copying. JPEG and PNG pass through as one span. CCITT fax is parsed into its header, a
 * table of strip byte counts and one span per strip. out is written only on success.
 */
#include "winapi/gdi/encoded_bits.h"

#include <cstring>

#include "winapi/gdi/gdi.h"

namespace gdi {

bool DescribeEncodedBits(DWORD compression, const uint8_t* bits, size_t size, int width, int height,
                         EncodedImage& out) {
  if (bits == nullptr || size == 0) return false;
  EncodedImage image;
  image.width = width;
  image.height = height;
  if (compression == BI_JPEG || compression == BI_PNG) {
    image.encoding = compression == BI_JPEG ? ImageEncoding::Jpeg : ImageEncoding::Png;
    image.bytes = ByteSpan{bits, size};
    out = std::move(image);
    return true;
  }
  if (compression != BI_CCITTFAX || size < sizeof(CCITTFAXINFO)) return false;
  CCITTFAXINFO info;
  std::memcpy(&info, bits, sizeof info);
  if (info.cbSize != sizeof info || info.cStrips == 0 || info.dwRowsPerStrip == 0) return false;
  size_t pos = sizeof info;
  // Division avoids overflow of cStrips * 4: a 44-byte buffer leaves 16 bytes after the 28-byte
  // header, so at most 4 strips.
  if (info.cStrips > (size - pos) / sizeof(DWORD)) return false;
  const uint8_t* counts = bits + pos;
  pos += size_t{info.cStrips} * sizeof(DWORD);
  image.encoding = ImageEncoding::CcittFax;
  image.fax = FaxCoding{info.dwCompression, info.dwT4Options, info.dwT6Options, info.dwPhotometric, info.dwRowsPerStrip};
  image.strips.reserve(info.cStrips);
  for (DWORD i = 0; i < info.cStrips; ++i) {
    DWORD count;
    std::memcpy(&count, counts + size_t{i} * sizeof(DWORD), sizeof count);
    // Compared against the bytes left so that pos + count cannot overflow; an empty strip is
    // rejected, while bytes after the last strip are allowed.
    if (count == 0 || count > size - pos) return false;
    image.strips.push_back(ByteSpan{bits + pos, count});
    pos += count;
  }
  out = std::move(image);
  return true;
}

}  // namespace gdi
