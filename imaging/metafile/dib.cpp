/*
 * Decodes device-independent bitmaps from metafile records into cairo image surfaces. ReadLayout
 * parses the header into a Layout and refuses unsupported depths, compressions and sizes before
 * anything is allocated. ReadDib then builds a 256-entry colour lookup from the table, checks that
 * every pixel row lies inside the bits block, and converts each row into a top-row-first RGB24 or
 * premultiplied ARGB32 surface. ReadPackedDib splits one block at the layout's header-and-table
 * size and hands both halves to ReadDib.
 */
#include "imaging/metafile/dib.h"

#include <algorithm>
#include <cstring>

#include "imaging/decoders.h"

namespace imaging::metafile {
namespace {

// Geometry and pixel format read from the header. The height is stored positive, and bottomUp
// records whether the rows were stored last row first (a positive header height) or top row first.
struct Layout {
  int64_t width = 0;
  int64_t height = 0;  // absolute
  bool bottomUp = true;
  int bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t masks[3] = {0, 0, 0};
  uint64_t tableEntries = 0;  // entries stored in the file
  int entrySize = 4;
  uint64_t headerAndTable = 0;  // bytes from the start of the header to the first row (packed layout)
};

// Accepts only a 12-byte core header (16-bit fields, 3-byte table entries) or a header of at least
// 40 bytes; sizes in between are refused, as is any read past the end of info.
bool ReadLayout(const Bytes& info, uint32_t usage, Layout& l) {
  uint32_t headerSize = info.U32(0);
  if (info.Overrun() || headerSize > info.Size()) return false;
  uint64_t clrUsed = 0;
  if (headerSize == 12) {
    l.width = info.U16(4);
    l.height = info.U16(6);
    l.bitCount = info.U16(10);
    l.entrySize = 3;
  } else if (headerSize >= 40) {
    l.width = info.I32(4);
    int64_t h = info.I32(8);
    l.bottomUp = h > 0;
    l.height = h < 0 ? -h : h;
    l.bitCount = info.U16(14);
    l.compression = info.U32(16);
    clrUsed = info.U32(32);
  } else {
    return false;
  }
  if (info.Overrun()) return false;
  switch (l.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // Only uncompressed data is accepted, plus bit-field masks at 16 or 32 bits; every run-length
  // mode is refused here.
  if (l.compression != BI_RGB && !(l.compression == BI_BITFIELDS && (l.bitCount == 16 || l.bitCount == 32)))
    return false;
  // The pixel memory is checked before anything is allocated: the frame rule, and four bytes per pixel.
  if (!CheckFrameSize(l.width, l.height, 24)) return false;
  if (static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) * 4 > kMaxFrameBytes) return false;
  // With palette-index usage, a 4-byte table entry becomes a 16-bit index; core headers keep their
  // 3-byte entries.
  if (usage == DIB_PAL_COLORS && l.entrySize == 4) l.entrySize = 2;
  uint64_t after = headerSize;
  // A 40-byte header keeps its three masks right after itself, so the table starts 12 bytes later.
  // Headers of 52 bytes or more carry the masks inside themselves, and 41 to 51 bytes are refused.
  if (l.compression == BI_BITFIELDS) {
    if (headerSize == 40) {
      for (int i = 0; i < 3; ++i) l.masks[i] = info.U32(40 + 4 * i);
      after += 12;
    } else if (headerSize >= 52) {
      for (int i = 0; i < 3; ++i) l.masks[i] = info.U32(40 + 4 * i);
    } else {
      return false;
    }
  } else if (l.bitCount == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else if (l.bitCount == 32) {
    l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
  }
  // An indexed bitmap with clrUsed 0 stores the full table (256 entries at 8 bits). Deeper bitmaps
  // store clrUsed entries, which only have to be skipped to reach the rows.
  if (l.bitCount <= 8) l.tableEntries = clrUsed != 0 ? clrUsed : (1ull << l.bitCount);
  else l.tableEntries = clrUsed;
  if (l.tableEntries > 65536) return false;
  l.headerAndTable = after + l.tableEntries * static_cast<uint64_t>(l.entrySize);
  return !info.Overrun();
}

// Shift and width of a channel mask, for scaling the channel to 8 bits.
void MaskShape(uint32_t mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  // A zero mask leaves bits at 0, so Channel yields 0. Without this check the first loop below
  // would never end.
  if (mask == 0) return;
  while (((mask >> shift) & 1) == 0) ++shift;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0) ++bits;
}

uint8_t Channel(uint32_t pixel, uint32_t mask, int shift, int bits) {
  if (bits == 0) return 0;
  uint32_t v = (pixel & mask) >> shift;
  // Wider channels keep their top 8 bits. Narrower channels are scaled to 0-255 with rounding:
  // 5-bit 16 gives (16*255+15)/31 = 132, and 31 gives 255.
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

bool ReadDib(const Bytes& info, const Bytes& bits, uint32_t usage, const Palette* palette, EmbeddedBitmap& out,
             bool keepAlpha) {
  Layout l;
  if (!ReadLayout(info, usage, l)) return false;
  // In the packed layout the table sits right before the rows, so it starts at headerAndTable
  // minus the table's size, which is after the header and any separate masks.
  uint64_t tableStart = l.headerAndTable - l.tableEntries * static_cast<uint64_t>(l.entrySize);

  uint32_t colors[256];
  for (uint32_t i = 0; i < 256; ++i) colors[i] = (i * 0x010101u);  // missing entries: a grey ramp
  if (l.bitCount <= 8) {
    uint64_t usable = std::min<uint64_t>(l.tableEntries, 256);
    for (uint64_t i = 0; i < usable; ++i) {
      uint64_t at = tableStart + i * static_cast<uint64_t>(l.entrySize);
      // If the record cuts the table short, filling stops and the remaining indices keep their
      // grey-ramp colours.
      if (!info.Has(at, static_cast<uint64_t>(l.entrySize))) break;
      if (l.entrySize == 2) {
        uint16_t index = info.U16(at);
        COLORREF c = palette != nullptr && index < palette->entries.size() ? palette->entries[index] : 0;
        // The palette holds COLORREF 0x00BBGGRR and cairo wants 0x00RRGGBB, so red and blue swap.
        // A null palette or an out-of-range index gives black.
        colors[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      } else {
        // Stored entries are blue, green, red in that byte order, read here into cairo's
        // 0x00RRGGBB.
        colors[i] = (static_cast<uint32_t>(info.U8(at + 2)) << 16) | (static_cast<uint32_t>(info.U8(at + 1)) << 8) |
                    info.U8(at);
      }
    }
  }

  int width = static_cast<int>(l.width), height = static_cast<int>(l.height);
  // Rows are padded to 32-bit boundaries: 3 pixels at 24 bits are 72 bits, (72+31)/32 = 3 words,
  // so 12 bytes.
  uint64_t stride = ((static_cast<uint64_t>(l.width) * l.bitCount + 31) / 32) * 4;
  // Every row must be in the record: a short record cannot make us allocate and paint a large bitmap.
  if (stride * static_cast<uint64_t>(height) > bits.Size()) return false;
  // Alpha is kept only when asked for and only for plain 32-bit data; 32-bit bit-field pixels
  // still go through the masks and come out opaque.
  bool alpha = keepAlpha && l.bitCount == 32 && l.compression == BI_RGB;
  cairo_surface_t* surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  // cairo requires a flush before its image data is written directly, and a mark_dirty after.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int outStride = cairo_image_surface_get_stride(surface);
  int shifts[3], widths[3];
  for (int i = 0; i < 3; ++i) MaskShape(l.masks[i], shifts[i], widths[i]);

  for (int y = 0; y < height; ++y) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * outStride);
    // Surface rows are always top first, so bottom-up data is read starting from the last file
    // row.
    uint64_t fileRow = l.bottomUp ? static_cast<uint64_t>(height - 1 - y) : static_cast<uint64_t>(y);
    uint64_t rowStart = fileRow * stride;
    const uint8_t* row = bits.Data() + rowStart;
    if (alpha) {
      // Premultiplied B, G, R, A is cairo's own layout; a colour above its alpha is cut to it.
      for (int x = 0; x < width; ++x) {
        uint32_t a = row[4 * x + 3];
        // For example, a=128 with a stored red of 200 keeps red 128, so the premultiplied
        // invariant holds.
        uint32_t r = std::min<uint32_t>(row[4 * x + 2], a), g = std::min<uint32_t>(row[4 * x + 1], a);
        uint32_t bl = std::min<uint32_t>(row[4 * x], a);
        dst[x] = (a << 24) | (r << 16) | (g << 8) | bl;
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      switch (l.bitCount) {
        case 1:
        case 4:
        case 8: rgb = colors[PixelIndex(row, x, l.bitCount)]; break;
        case 16:
        case 32: {
          // 16-bit and 32-bit pixels are little-endian words that the masks split into red, green
          // and blue.
          uint32_t p = l.bitCount == 16 ? static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8))
                                        : static_cast<uint32_t>(row[4 * x]) | (static_cast<uint32_t>(row[4 * x + 1]) << 8) |
                                              (static_cast<uint32_t>(row[4 * x + 2]) << 16) |
                                              (static_cast<uint32_t>(row[4 * x + 3]) << 24);
          rgb = (static_cast<uint32_t>(Channel(p, l.masks[0], shifts[0], widths[0])) << 16) |
                (static_cast<uint32_t>(Channel(p, l.masks[1], shifts[1], widths[1])) << 8) |
                Channel(p, l.masks[2], shifts[2], widths[2]);
          break;
        }
        case 24: rgb = (static_cast<uint32_t>(row[3 * x + 2]) << 16) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) | row[3 * x]; break;
        default: break;
      }
      dst[x] = rgb;
    }
  }
  cairo_surface_mark_dirty(surface);
  out.surface = AdoptSurface(surface);
  out.width = width;
  out.height = height;
  // Counts the surface's padded rows; the EMF player reserves this amount against the DC's bitmap
  // cap for pattern brushes.
  out.bytes = static_cast<uint64_t>(outStride) * static_cast<uint64_t>(height);
  return true;
}

bool ReadPackedDib(const Bytes& packed, uint32_t usage, const Palette* palette, EmbeddedBitmap& out) {
  Layout l;
  if (!ReadLayout(packed, usage, l)) return false;
  // A headerAndTable past the block's end means the table is cut off. Otherwise everything after
  // it is taken as the rows, and ReadDib still checks that they cover every row.
  if (l.headerAndTable > packed.Size()) return false;
  Bytes info = packed.Sub(0, l.headerAndTable);
  Bytes bits = packed.Sub(l.headerAndTable, packed.Size() - l.headerAndTable);
  return ReadDib(info, bits, usage, palette, out);
}

}  // namespace imaging::metafile
