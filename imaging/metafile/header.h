#pragma once
// Recognising a metafile and sizing its picture. A placeable Windows metafile (key 0x9AC6CDD7, a header
// checksum that is the XOR of the header's first ten 16-bit words, 1 to 2540 units per inch) is sized from its
// bounding box at the screen's 96 dots per inch; an enhanced metafile from its EMR_HEADER bounds rectangle.
// A Windows metafile without the placeable header is not recognised.
#include <cstddef>
#include <cstdint>

namespace imaging::metafile {

constexpr int kScreenDpi = 96;
constexpr int64_t kMaxSidePx = 4000;

struct PlaceableHeader {
  int16_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box, metafile units
  uint16_t unitsPerInch = 0;
  uint16_t objectCount = 0;  // METAHEADER mtNoObjects
  size_t recordsOffset = 0;  // first record after the placeable header and the METAHEADER
};

struct EnhancedHeader {
  int32_t bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom; reference device pixels
  int32_t frame[4] = {0, 0, 0, 0};   // 0.01 mm
  int32_t devicePx[2] = {0, 0};      // reference device size, pixels
  int32_t deviceMm[2] = {0, 0};      // and millimetres
  uint32_t totalBytes = 0;           // nBytes: the whole metafile
  uint32_t headerBytes = 0;          // the header record's size
  uint16_t handleCount = 0;
};

struct MetafileHeader {
  bool enhanced = false;
  PlaceableHeader wmf;
  EnhancedHeader emf;
  int64_t widthPx = 0;  // after the 4000-pixel limit; may be 0 or negative for a degenerate file
  int64_t heightPx = 0;
};

// Recognises the file and computes its pixel size. False when the data is neither a placeable WMF nor an EMF
// whose header fits in the data.
bool ReadMetafileHeader(const uint8_t* data, size_t size, MetafileHeader& out);

// The placeable size rule for one axis: (extent * 96 + unitsPerInch / 2) / unitsPerInch, integer arithmetic.
int64_t PlaceableExtentToPixels(int64_t extent, int64_t unitsPerInch);

// The 4000-pixel limit: a wider picture keeps its proportions with width 4000, then a taller one with height
// 4000, each in integer arithmetic.
void LimitPictureSize(int64_t& width, int64_t& height);

}  // namespace imaging::metafile
