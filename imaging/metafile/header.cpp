/*
 * Recognises a metafile from its first bytes and sizes its picture. ReadMetafileHeader tries the
 * placeable WMF reader first and, only when that refuses, the enhanced reader on its own Bytes
 * view. Both fill a scratch header that reaches the caller only on success; a positive size is
 * then limited to 4000 pixels a side.
 */
#include "imaging/metafile/header.h"

#include "imaging/metafile/bytes.h"

namespace imaging::metafile {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kPlaceableSize = 22;
constexpr size_t kMetaHeaderSize = 18;
constexpr size_t kMinEmfHeader = 88;

int64_t PlaceableExtentToPixels(int64_t extent, int64_t unitsPerInch) {
  // Rounds to the nearest pixel for a positive extent: 1440 units at 1440 per inch gives (138240 +
  // 720) / 1440 = 96.
  return (extent * kScreenDpi + unitsPerInch / 2) / unitsPerInch;
}

// Example: 8000 by 3000 becomes 4000 by 3000 * 4000 / 8000 = 1500, and the height check then does
// nothing.
void LimitPictureSize(int64_t& width, int64_t& height) {
  if (width > kMaxSidePx) {
    height = height * kMaxSidePx / width;
    width = kMaxSidePx;
  }
  if (height > kMaxSidePx) {
    width = width * kMaxSidePx / height;
    height = kMaxSidePx;
  }
}

namespace {

bool ReadPlaceable(const Bytes& b, MetafileHeader& out) {
  if (b.U32(0) != kPlaceableKey || !b.Has(0, kPlaceableSize + kMetaHeaderSize)) return false;
  uint16_t sum = 0;
  // The checksum covers bytes 0 to 19, key included, and is stored at byte 20.
  for (size_t i = 0; i < 10; ++i) sum ^= b.U16(2 * i);
  if (sum != b.U16(20)) return false;
  PlaceableHeader& h = out.wmf;
  h.left = b.I16(6);
  h.top = b.I16(8);
  h.right = b.I16(10);
  h.bottom = b.I16(12);
  h.unitsPerInch = b.U16(14);
  // The lower bound also keeps the division in PlaceableExtentToPixels away from zero.
  if (h.unitsPerInch < 1 || h.unitsPerInch > 2540) return false;
  // The METAHEADER that follows: a memory or disk metafile with its nine-word header.
  uint16_t type = b.U16(kPlaceableSize);
  uint16_t headerWords = b.U16(kPlaceableSize + 2);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  h.objectCount = b.U16(kPlaceableSize + 10);
  h.recordsOffset = kPlaceableSize + kMetaHeaderSize;
  out.enhanced = false;
  // Widening before subtracting keeps an int16 box from overflowing; a reversed box gives a
  // negative size.
  out.widthPx = PlaceableExtentToPixels(static_cast<int64_t>(h.right) - h.left, h.unitsPerInch);
  out.heightPx = PlaceableExtentToPixels(static_cast<int64_t>(h.bottom) - h.top, h.unitsPerInch);
  return !b.Overrun();
}

bool ReadEnhanced(const Bytes& b, MetafileHeader& out) {
  // The first record must be type 1, with the signature at byte 40.
  if (b.U32(0) != 1 || b.U32(40) != kEmfSignature || b.Overrun()) return false;
  EnhancedHeader& h = out.emf;
  h.headerBytes = b.U32(4);
  h.totalBytes = b.U32(48);
  // The header record and the whole metafile must be in the data: a truncated file is refused here rather
  // than drawn in part.
  if (h.headerBytes < kMinEmfHeader || h.headerBytes % 4 != 0 || h.headerBytes > h.totalBytes ||
      h.totalBytes > b.Size())
    return false;
  for (int i = 0; i < 4; ++i) {
    h.bounds[i] = b.I32(8 + 4 * i);
    h.frame[i] = b.I32(24 + 4 * i);
  }
  h.handleCount = b.U16(56);
  h.devicePx[0] = b.I32(72);
  h.devicePx[1] = b.I32(76);
  h.deviceMm[0] = b.I32(80);
  h.deviceMm[1] = b.I32(84);
  out.enhanced = true;
  out.widthPx = static_cast<int64_t>(h.bounds[2]) - h.bounds[0];
  out.heightPx = static_cast<int64_t>(h.bounds[3]) - h.bounds[1];
  return !b.Overrun();
}

}  // namespace

bool ReadMetafileHeader(const uint8_t* data, size_t size, MetafileHeader& out) {
  Bytes b(data, size);
  MetafileHeader h;
  if (!ReadPlaceable(b, h) && !ReadEnhanced(Bytes(data, size), h)) return false;
  // A zero or negative size is passed on unchanged for the caller to judge.
  if (h.widthPx > 0 && h.heightPx > 0) LimitPictureSize(h.widthPx, h.heightPx);
  out = h;
  return true;
}

}  // namespace imaging::metafile
