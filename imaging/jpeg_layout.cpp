/*
 * Reads where a JPEG file's frame header and resolution and orientation fields lie, without
 * decoding any pixels. ReadJpegLayout walks the markers from SOI to EOI, records the frame header,
 * and hands APP1 EXIF and APP13 Photoshop segments to ReadExif and ReadPhotoshop, which append
 * byte offsets into the same JpegLayout. Every offset is counted from the file's first byte, so a
 * caller can rewrite those bytes in place. Entropy-coded data after each SOS is skipped byte by
 * byte. Pages already passed are released from the mapping in kForgetStep steps.
 */
#include "imaging/jpeg_layout.h"

#include <cstring>

#include "imaging/mapped_file.h"
#include "imaging/reader_support.h"

namespace imaging {
namespace {

using reader::Be16;
using reader::Be32;

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp0 = 0xE0, kApp1 = 0xE1, kApp13 = 0xED, kApp14 = 0xEE;

// The SOF range 0xC0..0xCF also holds 0xC4, 0xC8 and 0xCC, which are not frame headers, so those
// three are excluded.
bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
// These markers carry no length field, so the walk steps straight to the next marker.
bool IsStandalone(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

uint16_t Read16(const uint8_t* p, bool big) { return big ? Be16(p) : reader::Le16(p); }
uint32_t Read32(const uint8_t* p, bool big) { return big ? Be32(p) : reader::Le32(p); }

// The resolution and orientation entries of the first image directory of an EXIF block (a TIFF structure
// that starts at `tiff`); `base` is the block's offset in the file. Malformed directories are ignored, as
// a decoder ignores them; an entry whose value lies outside the block is noted with offset 0.
void ReadExif(const uint8_t* tiff, size_t size, size_t base, JpegLayout& out) {
  if (size < 8) return;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
  if (Read16(tiff + 2, big) != 42) return;
  const uint32_t ifd = Read32(tiff + 4, big);
  // The directory's two-byte entry count must lie inside the block.
  if (ifd < 8 || ifd > size - 2) return;
  const uint16_t count = Read16(tiff + ifd, big);
  // Each entry takes 12 bytes, so all of them must fit after the count: with size 100 and ifd 8,
  // at most (100 - 8 - 2) / 12 = 7 entries.
  if (count > (size - ifd - 2) / 12) return;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = tiff + ifd + 2 + 12 * static_cast<size_t>(i);
    ExifField field;
    field.tag = Read16(entry, big);
    if (field.tag != 0x011A && field.tag != 0x011B && field.tag != 0x0128 && field.tag != 0x0112) continue;
    field.type = Read16(entry + 2, big);
    field.count = Read32(entry + 4, big);
    field.bigEndian = big;
    field.base = base;
    field.entry = base + static_cast<size_t>(entry - tiff);
    // A RATIONAL is 8 bytes and never fits in the 4-byte value field, so its value sits at an
    // offset counted from the TIFF header and is kept only if all 8 bytes lie inside the block.
    if (field.type == 5) {
      const uint32_t at = Read32(entry + 8, big);
      if (at <= size && size - at >= 8) field.offset = base + at;
    } else {
      field.offset = field.entry + 8;
    }
    out.exifFields.push_back(field);
  }
}

// Photoshop image resources ("8BIM" blocks) after the "Photoshop 3.0\0" header; notes each ResolutionInfo.
void ReadPhotoshop(const uint8_t* segment, size_t size, size_t base, JpegLayout& out) {
  static const char kHeader[] = "Photoshop 3.0";
  // sizeof counts the terminating NUL, so this compares the 14 bytes "Photoshop 3.0\0".
  if (size < sizeof kHeader || std::memcmp(segment, kHeader, sizeof kHeader) != 0) return;
  size_t pos = sizeof kHeader;
  while (size - pos >= 12 && std::memcmp(segment + pos, "8BIM", 4) == 0) {
    const uint16_t id = Be16(segment + pos + 4);
    // The name is a Pascal string (a length byte, then the characters), padded to an even size: an
    // empty name takes 2 bytes, a 3-character name takes 4.
    size_t namePadded = 1 + segment[pos + 6];
    namePadded += namePadded & 1;
    // After the 6 bytes of signature and id, the padded name and the 4-byte data length must still
    // fit.
    if (size - pos - 6 < namePadded + 4) return;
    const size_t lengthAt = pos + 6 + namePadded;
    const uint32_t length = Be32(segment + lengthAt);
    const size_t dataAt = lengthAt + 4;
    if (length > size - dataAt) return;
    if (id == 0x03ED && length >= 16) out.photoshopResolution.push_back(base + dataAt);
    // Resource data is also padded to an even length.
    pos = dataAt + length + (length & 1);
    if (pos > size) return;
  }
}

}  // namespace

bool ReadJpegLayout(const uint8_t* data, size_t size, JpegLayout& out) {
  // The walk fills a local layout, so `out` is left untouched when the file is rejected.
  JpegLayout layout;
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != kSoi) return false;
  size_t pos = 2;
  size_t forgotten = 0;  // walking the coded data must not keep a big file resident
  while (true) {
    if (pos - forgotten >= kForgetStep) {
      ForgetMappedPages(data + forgotten, pos - forgotten);
      forgotten = pos;
    }
    // Fill bytes (runs of 0xFF) may precede a marker.
    if (pos >= size || data[pos] != 0xFF) return false;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return false;
    const uint8_t marker = data[pos++];
    if (marker == kEoi) {
      // An EOI reached before any frame header rejects the file.
      if (layout.frameMarker == 0) return false;
      layout.end = pos;
      out = layout;
      return true;
    }
    if (IsStandalone(marker)) continue;
    if (size - pos < 2) return false;
    // The segment length counts its own two bytes, so anything below 2 is malformed.
    const size_t length = Be16(data + pos);
    if (length < 2 || length > size - pos) return false;
    const uint8_t* segment = data + pos + 2;
    const size_t segmentSize = length - 2;
    const size_t segmentOffset = pos + 2;
    pos += length;

    if (IsFrameMarker(marker)) {
      // A second frame header, or one too short for precision, height, width and component count,
      // rejects the file.
      if (layout.frameMarker != 0 || segmentSize < 6) return false;
      layout.frameMarker = marker;
      layout.precision = segment[0];
      layout.height = Be16(segment + 1);
      layout.width = Be16(segment + 3);
      layout.components = segment[5];
    } else if (marker == kApp0 && segmentSize >= 12 && std::memcmp(segment, "JFIF", 5) == 0) {
      // The units byte follows "JFIF\0" (5 bytes) and the 2-byte version.
      layout.jfifDensities.push_back(segmentOffset + 7);
    } else if (marker == kApp1 && segmentSize >= 6 && std::memcmp(segment, "Exif\0", 6) == 0) {
      // The string literal adds its own NUL, so these 6 bytes are "Exif" followed by two zero
      // bytes, and the TIFF header starts right after them.
      ReadExif(segment + 6, segmentSize - 6, segmentOffset + 6, layout);
    } else if (marker == kApp13) {
      ReadPhotoshop(segment, segmentSize, segmentOffset, layout);
    } else if (marker == kApp14 && segmentSize >= 12 && std::memcmp(segment, "Adobe", 5) == 0) {
      // The transform byte follows "Adobe" (5 bytes), the version (2 bytes) and two 2-byte flag
      // words.
      layout.adobeTransform = segment[11];
    } else if (marker == kSos) {
      if (layout.frameMarker == 0) return false;
      // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart marker.
      while (true) {
        const void* found = std::memchr(data + pos, 0xFF, size - pos);
        if (found == nullptr) return false;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        if (pos + 1 >= size) return false;
        const uint8_t next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
          // FF 00 is a stuffed data byte and FF D0..D7 a restart marker, so both are skipped
          // whole. After FF FF only the first byte is skipped, so the second FF is tested as the
          // start of a marker.
          pos += next == 0xFF ? 1 : 2;
          continue;
        }
        // pos now rests on the 0xFF of the next real marker, which the outer loop expects.
        break;
      }
    }
  }
}

}  // namespace imaging
