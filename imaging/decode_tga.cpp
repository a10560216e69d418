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
#include "imaging/row_stream.h"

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

// What the header and colour map say, checked strictly; `in` is left at the pixel data.
struct Layout {
  Header h{};
  Kind kind = Kind::TrueColour;
  bool rle = false;
  int pixelBytes = 0;
  uint64_t total = 0;  // pixels
  bool indexedOut = false;  // 8 bits a pixel with a table, else 24
  bool topDown = false;
  bool rightToLeft = false;
  std::vector<RGBQUAD> map;
};

bool ReadLayout(const uint8_t* data, size_t size, reader::ByteCursor& in, Layout& layout) {
  if (data == nullptr || size < kHeaderSize) return false;
  layout.h = Header{data[0], data[1], data[2], reader::Le16(data + 3), reader::Le16(data + 5), data[7],
                    reader::Le16(data + 12), reader::Le16(data + 14), data[16], data[17]};
  const Header& h = layout.h;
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

  in.Skip(kHeaderSize);
  if (!in.Skip(h.idLength)) return false;
  if (h.colorMapType == 1) {
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    const uint8_t* entries = in.Take(static_cast<uint64_t>(h.mapLength) * entryBytes);
    if (entries == nullptr) return false;
    if (kind == Kind::Mapped) {
      layout.map.resize(h.mapLength);
      for (size_t i = 0; i < layout.map.size(); ++i) {
        layout.map[i] = ColourOf(entries + i * entryBytes, h.mapEntryBits);
      }
    }
  }

  layout.pixelBytes = (h.pixelBits + 7) / 8;
  layout.total = static_cast<uint64_t>(h.width) * h.height;
  // Every pixel costs its bytes uncompressed; an RLE packet covers at most 128 pixels for a byte plus one
  // pixel. Data shorter than that cannot be complete, so it is refused before allocating the frame.
  const uint64_t minimum =
      rle ? (layout.total + 127) / 128 * (1 + layout.pixelBytes) : layout.total * layout.pixelBytes;
  if (minimum > in.Remaining()) return false;
  layout.kind = kind;
  layout.rle = rle;
  layout.indexedOut = kind == Kind::Grey || (kind == Kind::Mapped && h.pixelBits == 8);
  layout.topDown = (h.descriptor & 0x20) != 0;
  layout.rightToLeft = (h.descriptor & 0x10) != 0;
  return true;
}

// The colour table of an 8-bit output frame, into `palette` (256 entries).
void FillPalette(const Layout& layout, std::vector<RGBQUAD>& palette) {
  if (layout.kind == Kind::Grey) {
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = reader::Rgb(uint8_t(i), uint8_t(i), uint8_t(i));
  } else if (layout.indexedOut) {
    // Indices without a map entry keep the table's black.
    for (size_t i = 0; i < layout.map.size() && layout.h.mapFirst + i < palette.size(); ++i) {
      palette[layout.h.mapFirst + i] = layout.map[i];
    }
  }
}

// Stored pixel `col` of a line (counted in stored order), written into its output row.
void PutPixel(const Layout& layout, const uint8_t* p, uint8_t* dst, int64_t col) {
  const int64_t x = layout.rightToLeft ? layout.h.width - 1 - col : col;
  if (layout.indexedOut) {
    // Grey with alpha keeps the grey byte, which comes first.
    dst[x] = p[0];
    return;
  }
  RGBQUAD c;
  if (layout.kind == Kind::Mapped) {
    const uint32_t index = RawValue(p, layout.pixelBytes);
    const uint32_t first = layout.h.mapFirst;
    c = (index >= first && index - first < layout.map.size()) ? layout.map[index - first] : RGBQUAD{0, 0, 0, 0};
  } else {
    c = ColourOf(p, layout.h.pixelBits);
  }
  reader::PutBgr(dst, x, c.rgbRed, c.rgbGreen, c.rgbBlue);
}

// Hands every stored pixel of the RLE data, in stored order, to store(p); false when the data ends early or
// store does.
template <typename Store>
bool ReadRunLengthPixels(reader::ByteCursor& in, const Layout& layout, Store store) {
  uint64_t pixel = 0;
  const int pixelBytes = layout.pixelBytes;
  while (pixel < layout.total) {
    uint8_t packet;
    if (!in.U8(packet)) return false;
    const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1u, layout.total - pixel);
    if (packet & 0x80) {
      const uint8_t* p = in.Take(pixelBytes);
      if (p == nullptr) return false;
      for (uint64_t i = 0; i < count; ++i) {
        if (!store(p)) return false;
      }
    } else {
      // A raw packet that runs past the last pixel still occupies all its bytes; only the ones inside are kept.
      const uint8_t* p = in.Take(static_cast<uint64_t>((packet & 0x7F) + 1) * pixelBytes);
      if (p == nullptr) return false;
      for (uint64_t i = 0; i < count; ++i) {
        if (!store(p + i * pixelBytes)) return false;
      }
    }
    pixel += count;
  }
  return true;
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  (void)info;
  reader::ByteCursor in(data, size);
  Layout layout;
  if (!ReadLayout(data, size, in, layout)) return false;
  const Header& h = layout.h;
  Dib dib;
  if (!AllocateDib(dib, h.width, h.height, layout.indexedOut ? 8 : 24)) return false;
  if (layout.indexedOut) FillPalette(layout, dib.palette);

  uint64_t pixel = 0;
  auto store = [&](const uint8_t* p) {
    const int64_t row = static_cast<int64_t>(pixel / h.width);
    const int64_t col = static_cast<int64_t>(pixel % h.width);
    ++pixel;
    PutPixel(layout, p, dib.TopRow(static_cast<int>(layout.topDown ? row : h.height - 1 - row)), col);
    return true;
  };
  if (!layout.rle) {
    const uint8_t* p = in.Take(layout.total * layout.pixelBytes);
    for (uint64_t i = 0; i < layout.total; ++i) store(p + i * layout.pixelBytes);
  } else if (!ReadRunLengthPixels(in, layout, store)) {
    return false;
  }
  out = std::move(dib);
  return true;
}

bool StreamTga(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  (void)info;
  reader::ByteCursor in(data, size);
  Layout layout;
  if (!ReadLayout(data, size, in, layout)) return false;
  const Header& h = layout.h;
  const int bits = layout.indexedOut ? 8 : 24;
  if (!CheckStreamedFrameSize(h.width, h.height, bits)) {
    if (reason != nullptr) *reason = FrameSizeReason(h.width, h.height, bits, kMaxStreamedFrameBytes);
    return false;
  }
  RowFormat format{h.width, h.height, bits, {}};
  if (layout.indexedOut) {
    format.palette.assign(256, RGBQUAD{0, 0, 0, 0});
    FillPalette(layout, format.palette);
  }
  if (!out.Start(format)) return false;
  if (layout.rle && !layout.topDown) {
    // Its runs give the bottom row first, and a run's place is known only by reading every run before it.
    if (reason != nullptr) {
      *reason = "a run-length compressed TGA stored bottom row first cannot be read a band at a time";
    }
    return false;
  }
  BandWriter band;
  if (!band.Allocate(format)) return false;
  if (layout.rle) {
    uint64_t pixel = 0;
    auto store = [&](const uint8_t* p) {
      const auto row = static_cast<int64_t>(pixel / h.width);
      const auto col = static_cast<int64_t>(pixel % h.width);
      ++pixel;
      PutPixel(layout, p, band.Row(row), col);
      return col + 1 != h.width || band.RowDone(row, out);
    };
    return ReadRunLengthPixels(in, layout, store);
  }
  const uint8_t* pixels = in.Take(layout.total * layout.pixelBytes);
  const uint64_t lineBytes = uint64_t{h.width} * layout.pixelBytes;
  for (int64_t y = 0; y < h.height; ++y) {
    const uint8_t* line = pixels + lineBytes * static_cast<uint64_t>(layout.topDown ? y : h.height - 1 - y);
    uint8_t* row = band.Row(y);
    for (int64_t col = 0; col < h.width; ++col) PutPixel(layout, line + col * layout.pixelBytes, row, col);
    if (!band.RowDone(y, out)) return false;
  }
  return true;
}

}  // namespace imaging
