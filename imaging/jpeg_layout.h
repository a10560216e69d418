#pragma once
// The marker layout of a JPEG file, read without decoding: the frame header, where the resolution and
// orientation fields lie, and whether the file runs on to its end-of-image marker. A printer driver that
// takes JPEG data as it is needs exactly this: what the picture is, and which bytes to rewrite so that every
// reader sizes and turns it the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// One entry of an EXIF image directory, and where its value lies in the file.
struct ExifField {
  uint16_t tag = 0;   // 0x011A XResolution, 0x011B YResolution, 0x0128 ResolutionUnit, 0x0112 Orientation
  uint16_t type = 0;  // the TIFF field type: 3 SHORT, 4 LONG, 5 RATIONAL
  uint32_t count = 0;
  size_t entry = 0;   // offset of the 12-byte directory entry
  size_t base = 0;    // offset of the TIFF header that the entry's value offsets count from
  size_t offset = 0;  // offset of the value's first byte, inside the entry or where it points; 0 when it
                      // points outside the block
  bool bigEndian = false;
};

struct JpegLayout {
  uint8_t frameMarker = 0;  // the SOF marker's second byte: 0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...
  int precision = 0;        // bits per sample
  int width = 0;
  int height = 0;
  int components = 0;
  int adobeTransform = -1;  // the Adobe APP14 colour transform, -1 without that marker
  // Offsets of the units byte (followed by the two densities) of every JFIF segment, in file order: libjpeg
  // takes the last one, so a reader may see any of them.
  std::vector<size_t> jfifDensities;
  // The resolution, unit and orientation entries of the first image directory of every EXIF block, in file
  // order; a tag may appear more than once.
  std::vector<ExifField> exifFields;
  // Offsets of the data of every Photoshop ResolutionInfo resource (16 bytes: h-res, unit, width unit,
  // v-res, unit, height unit).
  std::vector<size_t> photoshopResolution;
  size_t end = 0;  // offset just past the end-of-image marker
};

// Walks every marker segment and the entropy-coded data between them. False when the file is not a JPEG,
// a segment runs past the end, a field this reads is malformed, there is no frame header before the first
// scan, or the data ends before the end-of-image marker (a truncated file).
bool ReadJpegLayout(const uint8_t* data, size_t size, JpegLayout& out);

}  // namespace imaging
