// Sun raster files: a 32-byte big-endian header (signature, width, height, depth, length, type, colour-map
// type, colour-map length), the colour map, then rows padded to 16 bits. Depths 1, 8, 24 and 32; types old
// (0), standard (1), byte-encoded RLE (2) and RGB order (3). A 1- or 8-bit image with an RGB colour map is one
// colour picture (kept as palette indices); without a map it is one grey component, 1 being black at 1 bit.
// 24- and 32-bit pixels are blue, green, red (red first for type 3), the 32-bit ones after a pad byte.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/reader_support.h"

namespace imaging::family {

namespace {

constexpr size_t kHeaderSize = 32;
constexpr uint32_t kTypeOld = 0, kTypeStandard = 1, kTypeRle = 2, kTypeRgb = 3;
constexpr uint32_t kMapNone = 0, kMapRgb = 1, kMapRaw = 2;
constexpr int kRleEscape = 0x80;

// Expands byte-encoded data (0x80 n v: n + 1 copies of v; 0x80 0: one 0x80 byte) into `out`. Output past the
// buffer is dropped; data that ends early leaves the rest at 0.
void ExpandRle(reader::ByteCursor& in, std::vector<uint8_t>& out) {
  size_t at = 0;
  while (at < out.size()) {
    const int c = in.Next();
    if (c < 0) return;
    if (c != kRleEscape) {
      out[at++] = static_cast<uint8_t>(c);
      continue;
    }
    const int n = in.Next();
    if (n < 0) return;
    if (n == 0) {
      out[at++] = kRleEscape;
      continue;
    }
    const int v = in.Next();
    if (v < 0) return;
    const size_t run = std::min<size_t>(static_cast<size_t>(n) + 1, out.size() - at);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), run, static_cast<uint8_t>(v));
    at += run;
  }
}

}  // namespace

bool ReadSunRaster(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture) {
  if (size < kHeaderSize || reader::Be32(data) != 0x59A66A95u) return false;
  const uint32_t width = reader::Be32(data + 4);
  const uint32_t height = reader::Be32(data + 8);
  const uint32_t depth = reader::Be32(data + 12);
  const uint32_t type = reader::Be32(data + 20);
  const uint32_t mapType = reader::Be32(data + 24);
  const uint32_t mapLength = reader::Be32(data + 28);
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
  if (type != kTypeOld && type != kTypeStandard && type != kTypeRle && type != kTypeRgb) return false;
  if (mapType != kMapNone && mapType != kMapRgb && mapType != kMapRaw) return false;
  if (width > INT32_MAX || height > INT32_MAX) return false;

  reader::ByteCursor in(data, size);
  in.Skip(kHeaderSize);
  const uint8_t* map = in.Take(mapLength);
  if (map == nullptr) return false;
  // Only an RGB map on an indexed image colours it; a map of length 0 is no map.
  const size_t mapEntries = (mapType == kMapRgb && depth <= 8) ? std::min<size_t>(mapLength / 3, 256) : 0;
  const bool colour = depth >= 24 || mapEntries > 0;

  const ComponentShape shape{width, height, static_cast<int>(std::min<uint32_t>(depth, 8))};
  ComponentChoice choice;
  if (!ChooseComponent(std::vector<ComponentShape>(colour ? 3 : 1, shape), selectedFrame, choice)) return false;
  const int outBits = depth >= 24 ? 24 : static_cast<int>(depth);
  if (!CheckFrameSize(width, height, outBits)) return false;

  const uint64_t stride = (uint64_t{width} * depth + 15) / 16 * 2;
  const uint64_t total = stride * height;
  // Byte encoding turns 3 bytes into at most 256; raw rows must all be present. Either way, data that cannot
  // fill the frame is refused before allocating it.
  if ((type == kTypeRle ? in.Remaining() * 86 : in.Remaining()) < total) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, outBits)) return false;
  std::vector<uint8_t> expanded;
  const uint8_t* pixels;
  if (type == kTypeRle) {
    expanded.assign(static_cast<size_t>(total), 0);
    ExpandRle(in, expanded);
    pixels = expanded.data();
  } else {
    pixels = in.Take(total);
  }

  if (depth == 1 && mapEntries == 0) {
    dib.palette[0] = reader::Rgb(255, 255, 255);
  } else if (depth == 8 && mapEntries == 0) {
    reader::SetGreyPalette(dib);
  } else if (depth <= 8) {
    // Indices past the map keep the table's black.
    const size_t planeLength = mapLength / 3;
    for (size_t i = 0; i < mapEntries && i < dib.palette.size(); ++i) {
      dib.palette[i] = reader::Rgb(map[i], map[planeLength + i], map[2 * planeLength + i]);
    }
  }

  const size_t pixelBytes = depth / 8;
  const bool rgbOrder = type == kTypeRgb;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + stride * y;
    uint8_t* row = dib.TopRow(static_cast<int>(y));
    if (depth <= 8) {
      std::copy(src, src + (uint64_t{width} * depth + 7) / 8, row);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = src + x * pixelBytes + (depth == 32 ? 1 : 0);
      if (rgbOrder) {
        reader::PutBgr(row, x, p[0], p[1], p[2]);
      } else {
        reader::PutBgr(row, x, p[2], p[1], p[0]);
      }
    }
  }
  picture.dib = std::move(dib);
  picture.colour = choice.colour;
  picture.componentCount = colour ? 3 : 1;
  return true;
}

}  // namespace imaging::family
