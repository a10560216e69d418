// Truevision TGA: colour-mapped (types 1, 9), true-colour (2, 10) and grey (3, 11) images, RLE or not, in
// any of the four row/column orders. Colour-mapped images with 8-bit indices and grey images stay 8 bits per
// pixel; everything else becomes 24.
//
// TGA has no signature, and detection tries it after most other formats, so the header is checked strictly
// and a file whose pixel data is cut short is refused rather than guessed at.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"

namespace imaging {

namespace {

constexpr size_t kHeaderSize = 18;

struct Header {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t mapFirst;
  uint16_t mapLength;
  uint8_t mapEntryBits;
  uint16_t width;
  uint16_t height;
  uint8_t pixelBits;
  uint8_t descriptor;
};

enum class Kind { Mapped, TrueColour, Grey };

RGBQUAD Colour16(uint32_t v) {
  return reader::Rgb(reader::ScaleTo8((v >> 10) & 31, 5), reader::ScaleTo8((v >> 5) & 31, 5),
                     reader::ScaleTo8(v & 31, 5));
}

// A stored pixel or colour-map entry of `bits` bits as a colour (true colour) or as its raw value (indices
// and grey levels).
uint32_t RawValue(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

RGBQUAD ColourOf(const uint8_t* p, int bits) {
  switch (bits) {
    case 15:
    case 16:
      return Colour16(reader::Le16(p));
    default:  // 24 and 32: blue, green, red (and alpha, dropped)
      return reader::Rgb(p[2], p[1], p[0]);
  }
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  (void)info;
  if (data == nullptr || size < kHeaderSize) return false;
  const Header h{data[0], data[1], data[2], reader::Le16(data + 3), reader::Le16(data + 5), data[7],
                 reader::Le16(data + 12), reader::Le16(data + 14), data[16], data[17]};
  const bool rle = h.imageType >= 9;
  Kind kind;
  switch (h.imageType & 7) {
    case 1: kind = Kind::Mapped; break;
    case 2: kind = Kind::TrueColour; break;
    case 3: kind = Kind::Grey; break;
    default: return false;
  }
  if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && !(rle && h.imageType <= 11)) return false;
  if (h.colorMapType > 1 || (kind == Kind::Mapped && h.colorMapType != 1)) return false;
  if (h.descriptor & 0xC0) return false;  // interleaving, never written in practice
  switch (kind) {
    case Kind::Mapped:
      if (h.pixelBits != 8 && h.pixelBits != 16) return false;
      break;
    case Kind::TrueColour:
      if (h.pixelBits != 15 && h.pixelBits != 16 && h.pixelBits != 24 && h.pixelBits != 32) return false;
      break;
    case Kind::Grey:
      if (h.pixelBits != 8 && h.pixelBits != 16) return false;
      break;
  }
  if (h.colorMapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
      h.mapEntryBits != 32) {
    return false;
  }
  if (kind == Kind::Mapped && h.mapLength == 0) return false;

  reader::ByteCursor in(data, size);
  in.Skip(kHeaderSize);
  if (!in.Skip(h.idLength)) return false;
  std::vector<RGBQUAD> map;
  if (h.colorMapType == 1) {
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    const uint8_t* entries = in.Take(static_cast<uint64_t>(h.mapLength) * entryBytes);
    if (entries == nullptr) return false;
    if (kind == Kind::Mapped) {
      map.resize(h.mapLength);
      for (size_t i = 0; i < map.size(); ++i) map[i] = ColourOf(entries + i * entryBytes, h.mapEntryBits);
    }
  }

  const int pixelBytes = (h.pixelBits + 7) / 8;
  const uint64_t total = static_cast<uint64_t>(h.width) * h.height;
  // Every pixel costs its bytes uncompressed; an RLE packet covers at most 128 pixels for a byte plus one
  // pixel. Data shorter than that cannot be complete, so it is refused before allocating the frame.
  const uint64_t minimum = rle ? (total + 127) / 128 * (1 + pixelBytes) : total * pixelBytes;
  if (minimum > in.Remaining()) return false;

  const bool indexedOut = kind == Kind::Grey || (kind == Kind::Mapped && h.pixelBits == 8);
  Dib dib;
  if (!AllocateDib(dib, h.width, h.height, indexedOut ? 8 : 24)) return false;
  if (kind == Kind::Grey) {
    reader::SetGreyPalette(dib);
  } else if (indexedOut) {
    // Indices without a map entry keep the table's black.
    for (size_t i = 0; i < map.size() && h.mapFirst + i < dib.palette.size(); ++i) dib.palette[h.mapFirst + i] = map[i];
  }

  const bool topDown = (h.descriptor & 0x20) != 0;
  const bool rightToLeft = (h.descriptor & 0x10) != 0;
  uint64_t pixel = 0;
  auto store = [&](const uint8_t* p) {
    const int64_t row = static_cast<int64_t>(pixel / h.width);
    const int64_t col = static_cast<int64_t>(pixel % h.width);
    ++pixel;
    uint8_t* dst = dib.TopRow(static_cast<int>(topDown ? row : h.height - 1 - row));
    const int64_t x = rightToLeft ? h.width - 1 - col : col;
    if (indexedOut) {
      // Grey with alpha keeps the grey byte, which comes first.
      dst[x] = p[0];
      return;
    }
    RGBQUAD c;
    if (kind == Kind::Mapped) {
      const uint32_t index = RawValue(p, pixelBytes);
      c = (index >= h.mapFirst && index - h.mapFirst < map.size()) ? map[index - h.mapFirst] : RGBQUAD{0, 0, 0, 0};
    } else {
      c = ColourOf(p, h.pixelBits);
    }
    reader::PutBgr(dst, x, c.rgbRed, c.rgbGreen, c.rgbBlue);
  };

  if (!rle) {
    const uint8_t* p = in.Take(total * pixelBytes);
    for (uint64_t i = 0; i < total; ++i) store(p + i * pixelBytes);
  } else {
    while (pixel < total) {
      uint8_t packet;
      if (!in.U8(packet)) return false;
      const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1u, total - pixel);
      if (packet & 0x80) {
        const uint8_t* p = in.Take(pixelBytes);
        if (p == nullptr) return false;
        for (uint64_t i = 0; i < count; ++i) store(p);
      } else {
        // A raw packet that runs past the last pixel still occupies all its bytes; only the ones inside are kept.
        const uint8_t* p = in.Take(static_cast<uint64_t>((packet & 0x7F) + 1) * pixelBytes);
        if (p == nullptr) return false;
        for (uint64_t i = 0; i < count; ++i) store(p + i * pixelBytes);
      }
    }
  }
  out = std::move(dib);
  return true;
}

}  // namespace imaging
