#pragma once
// The marker layout of a JPEG file, read without decoding: the frame header, where the resolution and
// orientation fields lie, and whether the file runs on to its end-of-image marker. A printer driver that
// takes JPEG data as it is needs exactly this: what the picture is, and which bytes to rewrite so that every
// reader sizes and turns it the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Where one field lies in the file, and how it is stored: the offset of its first byte (0 when absent).
struct ExifField {
  size_t offset = 0;
  uint16_t type = 0;  // the TIFF field type: 3 SHORT, 4 LONG, 5 RATIONAL
  bool bigEndian = false;
};

struct JpegLayout {
  uint8_t frameMarker = 0;  // the SOF marker's second byte: 0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...
  int precision = 0;        // bits per sample
  int width = 0;
  int height = 0;
  int components = 0;
  int adobeTransform = -1;  // the Adobe APP14 colour transform, -1 without that marker
  size_t jfifDensity = 0;   // offset of the JFIF units byte (followed by the two densities), 0 without JFIF
  // The EXIF image directory's resolution, unit and orientation entries.
  ExifField exifXResolution, exifYResolution, exifResolutionUnit, exifOrientation;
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
