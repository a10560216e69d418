/*
 * Reads the libtiff tags of the current directory into a local FaxPage and gives up at the first
 * property that is not a plain bilevel CCITT strip page. It then collects each strip's byte range,
 * checks that the range lies inside data[0, fileSize), and for Group 3 checks the strip's first
 * bits. `out` is assigned only after every check has passed, so a false return leaves it as it
 * was.
 */
#include "imaging/fax_page.h"

#include <algorithm>

namespace imaging {
namespace {

// A Group 3 strip opens with an end-of-line code: at least eleven 0 bits (more with fill bits), then a 1.
bool StartsWithEndOfLine(const uint8_t* strip, uint64_t size) {
  // Counts zero bits from the start of the strip: a whole zero byte adds 8, and the first nonzero
  // byte adds its leading zeros and decides. For example, bytes 00 01 give 8 + 7 = 15, and 00 10
  // give 8 + 3 = 11; both pass.
  int zeros = 0;
  for (uint64_t i = 0; i < size && zeros < 11; ++i) {
    if (strip[i] == 0) {
      zeros += 8;
      continue;
    }
    int leading = 0;
    for (int bit = 7; bit >= 0 && !(strip[i] & (1 << bit)); --bit) ++leading;
    return zeros + leading >= 11;
  }
  // Reached once two zero bytes (16 zeros) are seen, or when the strip ends while every byte so
  // far is zero.
  return zeros >= 11;
}

}  // namespace

bool ReadFaxPage(TIFF* tif, const uint8_t* data, uint64_t fileSize, FaxPage& out) {
  FaxPage page;
  uint16_t bitsPerSample = 1, samplesPerPixel = 1, orientation = ORIENTATION_TOPLEFT, fillOrder = FILLORDER_MSB2LSB;
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height) ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric)) {
    return false;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (bitsPerSample != 1 || samplesPerPixel != 1 || orientation != ORIENTATION_TOPLEFT ||
      fillOrder != FILLORDER_MSB2LSB || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif) || page.width == 0 ||
      page.height == 0) {
    return false;
  }
  if (page.photometric != PHOTOMETRIC_MINISWHITE && page.photometric != PHOTOMETRIC_MINISBLACK) return false;
  // Modified Huffman (compression 2) without end-of-line codes is not read alike by every reader.
  if (compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4) return false;
  page.compression = compression;
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &page.t4Options);
  if (compression == COMPRESSION_CCITTFAX4) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP4OPTIONS, &page.t6Options);
  // Uncompressed mode inside the coding is rare and not every reader decodes it.
  if ((page.t4Options & GROUP3OPT_UNCOMPRESSED) || (page.t6Options & GROUP4OPT_UNCOMPRESSED)) return false;

  // The default when the tag is absent is one strip for the whole page.
  page.rowsPerStrip = page.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
  // Values above the height, such as the maximum meaning "one strip", become the height, and 0
  // becomes 1, so the division below never divides by zero.
  page.rowsPerStrip = std::clamp<uint32_t>(page.rowsPerStrip, 1, page.height);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // The ceiling of height / rowsPerStrip, computed in 64 bits so height + rowsPerStrip - 1 cannot
  // wrap. For example, 2200 rows at 256 a strip need 9 strips.
  const uint64_t expected = (uint64_t{page.height} + page.rowsPerStrip - 1) / page.rowsPerStrip;
  if (strips != expected) return false;
  page.strips.reserve(strips);
  for (uint32_t i = 0; i < strips; ++i) {
    FaxStrip strip{TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i)};
    // Compares size against fileSize - offset rather than offset + size against fileSize, so a
    // huge offset cannot overflow past the check.
    if (strip.size == 0 || strip.offset > fileSize || strip.size > fileSize - strip.offset) return false;
    if (compression == COMPRESSION_CCITTFAX3 && !StartsWithEndOfLine(data + strip.offset, strip.size)) return false;
    page.strips.push_back(strip);
  }
  out = std::move(page);
  return true;
}

}  // namespace imaging
