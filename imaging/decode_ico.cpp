// Windows icons (and cursors): a directory of images, each a bitmap with an AND mask or a whole PNG file.
// Every image is one frame; the mask only carries transparency, which only DecodeIcoWithAlpha keeps.
#include <algorithm>

#include "imaging/decoders.h"
#include "imaging/dib_body.h"
#include "imaging/reader_support.h"

namespace imaging {

namespace {

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kDirectoryEntry = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
  uint64_t offset = 0;
  uint64_t length = 0;  // clamped to the file
  bool png = false;
};

// An entry is sound when its image lies inside the file and starts with a bitmap information header or a PNG
// signature.
bool ReadEntry(const uint8_t* data, size_t size, size_t index, size_t count, Entry& entry) {
  const uint8_t* e = data + kDirectoryHeader + kDirectoryEntry * index;
  const uint64_t length = reader::Le32(e + 8);
  const uint64_t offset = reader::Le32(e + 12);
  if (offset < kDirectoryHeader + kDirectoryEntry * count || offset >= size || length == 0) return false;
  entry.offset = offset;
  entry.length = std::min<uint64_t>(length, size - offset);
  const uint8_t* image = data + offset;
  if (entry.length >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + 8, image)) {
    entry.png = true;
    return true;
  }
  if (entry.length < 40) return false;
  const uint32_t headerSize = reader::Le32(image);
  return headerSize >= 40 && headerSize <= 124;
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  if (data == nullptr || size < kDirectoryHeader) return false;
  const uint16_t reserved = reader::Le16(data);
  const uint16_t type = reader::Le16(data + 2);
  const size_t count = reader::Le16(data + 4);
  if (reserved != 0 || (type != 1 && type != 2) || count == 0) return false;
  if (kDirectoryHeader + kDirectoryEntry * count > size) return false;
  // A reserved word of 0, type 1 (icon) or 2 (cursor), at least one entry, and a sound selected entry make an
  // icon: TGA files often begin with the same four bytes, so anything looser would take them for icons. A
  // damaged entry costs only its own frame; the count stays the directory's.
  if (info.selectedFrame < 0 || static_cast<size_t>(info.selectedFrame) >= count) return false;
  Entry selected;
  if (!ReadEntry(data, size, static_cast<size_t>(info.selectedFrame), count, selected)) return false;

  Dib dib;
  const uint8_t* image = data + selected.offset;
  const size_t length = static_cast<size_t>(selected.length);
  if (selected.png) {
    // The PNG's own resolution does not apply: an icon's frames keep the source's resolution.
    FrameInfo inner;
    if (!(keepAlpha ? DecodePngWithAlpha : DecodePng)(image, length, inner, dib)) return false;
  } else {
    reader::DibBodyOptions options;
    options.icon = true;
    options.keepAlpha = keepAlpha;
    reader::DibBodyResolution ignored;
    if (!reader::DecodeDibBody(image, length, options, dib, ignored)) return false;
  }
  out = std::move(dib);
  info.frameCount = static_cast<int32_t>(count);
  return true;
}

}  // namespace

bool DecodeIco(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, false, info, out);
}

bool DecodeIcoWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, true, info, out);
}

}  // namespace imaging
