// Windows and OS/2 bitmaps: every header version, 1/2/4/8/16/24/32 bits per pixel, RLE4/RLE8, bit fields,
// top-down rows, and BI_JPEG/BI_PNG bitmaps that wrap a whole JPEG or PNG file.
#include <bit>
#include <cstring>

#include "imaging/decoders.h"
#include "imaging/dib_body.h"
#include "imaging/reader_support.h"
#include "imaging/resolution.h"
#include "imaging/row_stream.h"

namespace imaging {

namespace reader {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// Largest information header read; V5 is 124 bytes, and anything longer only adds fields we do not use.
constexpr uint32_t kMaxHeaderSize = 4096;

// One colour channel of a bit-field pixel: where its bits sit and how many there are.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = 32 - std::countl_zero(m >> shift);
  }
  uint8_t Value(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits > 8) return static_cast<uint8_t>(v >> (bits - 8));
    return ScaleTo8(v, bits);
  }
};

struct Header {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;  // as stored; negative for top-down rows
  int bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool core = false;  // OS/2 1.x: 16-bit sizes, 3-byte colour table entries
};

bool ReadHeader(const uint8_t* p, size_t size, Header& h) {
  if (size < 4) return false;
  h.size = Le32(p);
  if (h.size == 12) {
    if (size < 12) return false;
    h.core = true;
    h.width = Le16(p + 4);
    h.height = Le16(p + 6);
    h.bitCount = Le16(p + 10);
    return true;
  }
  if (h.size < 16 || h.size > kMaxHeaderSize || h.size > size) return false;
  h.width = static_cast<int32_t>(Le32(p + 4));
  h.height = static_cast<int32_t>(Le32(p + 8));
  h.bitCount = Le16(p + 14);
  if (h.size >= 20) h.compression = Le32(p + 16);
  if (h.size >= 24) h.sizeImage = Le32(p + 20);
  if (h.size >= 28) h.xPelsPerMeter = static_cast<int32_t>(Le32(p + 24));
  if (h.size >= 32) h.yPelsPerMeter = static_cast<int32_t>(Le32(p + 28));
  if (h.size >= 36) h.clrUsed = Le32(p + 32);
  for (int i = 0; i < 4; ++i) {
    if (h.size >= 44u + 4u * i) h.masks[i] = Le32(p + 40 + 4 * i);
  }
  // OS/2 2.x headers (16 to 64 bytes, other than the Windows 40/52/56) use 3 and 4 for Huffman and RLE24,
  // which no Windows reader decodes.
  const bool os2 = h.size != 40 && h.size != 52 && h.size != 56 && h.size <= 64;
  if (os2 && (h.compression == 3 || h.compression == 4)) return false;
  return true;
}

int OutputBitCount(int bitCount) {
  if (bitCount == 1 || bitCount == 4 || bitCount == 8) return bitCount;
  if (bitCount == 2) return 4;
  return 24;
}

// Runs of RLE8 or RLE4 data drawn into `out` (1 row per line of the stream, bottom-up unless topDown).
// Pixels outside the frame are dropped and a stream that ends early leaves the rest at index 0, so hostile
// runs and deltas can never write outside the rows.
void DecodeRle(ByteCursor& in, bool rle4, bool topDown, Dib& out) {
  const int64_t width = out.Width();
  const int64_t height = out.Height();
  int64_t x = 0;
  int64_t line = 0;
  auto put = [&](unsigned index) {
    if (x < width && line < height) {
      uint8_t* row = topDown ? out.TopRow(static_cast<int>(line)) : out.TopRow(static_cast<int>(height - 1 - line));
      SetPixelIndex(row, x, out.BitCount(), index);
    }
    ++x;
  };
  while (line < height) {
    const int count = in.Next();
    const int code = in.Next();
    if (code < 0) return;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(rle4 ? ((i & 1) ? code & 0x0F : code >> 4) : static_cast<unsigned>(code));
      continue;
    }
    switch (code) {
      case 0:
        x = 0;
        ++line;
        break;
      case 1:
        return;
      case 2: {
        const int dx = in.Next();
        const int dy = in.Next();
        if (dy < 0) return;
        x += dx;
        line += dy;
        break;
      }
      default: {
        const int bytes = rle4 ? (code + 1) / 2 : code;
        const uint8_t* literal = in.Take(static_cast<uint64_t>(bytes));
        if (literal == nullptr) return;
        for (int i = 0; i < code; ++i) {
          put(rle4 ? ((i & 1) ? literal[i / 2] & 0x0F : literal[i / 2] >> 4) : literal[i]);
        }
        if (bytes & 1) in.Skip(1);  // literal runs are padded to 16 bits
        break;
      }
    }
  }
}

bool DecodeEmbedded(const uint8_t* data, size_t size, bool png, bool keepAlpha, Dib& out) {
  FrameInfo inner;
  if (png) return keepAlpha ? DecodePngWithAlpha(data, size, inner, out) : DecodePng(data, size, inner, out);
  return DecodeJpeg(data, size, inner, out);
}

// Where a bitmap's uncompressed pixels lie, for reading them a second time.
struct PixelRows {
  const uint8_t* first = nullptr;  // the first stored row
  uint64_t stride = 0;
  int64_t height = 0;
  bool topDown = false;
  // The stored row that holds image row y (0 = top).
  const uint8_t* Row(int64_t y) const {
    return first + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
  }
};

// Gives the decoded colour frame the transparency the bitmap carries: the alpha channel of its 16- or 32-bit
// pixels (its mask, or the fourth byte of plain 32-bit pixels), or else, for an icon, the AND mask that
// follows the colour rows. An alpha channel that is 0 everywhere counts as none: writers that leave that byte
// 0 mean opaque pixels. False only when the 32-bit frame cannot be made.
bool ApplyBitmapAlpha(const Header& h, bool bitfields, const PixelRows& colour, const uint8_t* end, bool icon,
                      Dib& dib) {
  const int64_t width = dib.Width();
  uint32_t alphaMask = 0;
  if (h.bitCount == 16 || h.bitCount == 32) alphaMask = bitfields ? h.masks[3] : (h.bitCount == 32 ? 0xFF000000 : 0);
  const Channel alpha(alphaMask);
  auto pixel = [&](int64_t x, int64_t y) {
    const uint8_t* row = colour.Row(y);
    return h.bitCount == 16 ? uint32_t{Le16(row + 2 * x)} : Le32(row + 4 * x);
  };
  bool hasAlpha = false;
  for (int64_t y = 0; y < colour.height && alphaMask != 0 && !hasAlpha; ++y) {
    for (int64_t x = 0; x < width && !hasAlpha; ++x) hasAlpha = alpha.Value(pixel(x, y)) != 0;
  }
  PixelRows mask{colour.first + colour.stride * static_cast<uint64_t>(colour.height),
                 static_cast<uint64_t>((width + 31) / 32 * 4), colour.height, colour.topDown};
  bool masked = false;
  if (!hasAlpha && icon && mask.first <= end && mask.stride * static_cast<uint64_t>(mask.height) <=
                                                    static_cast<uint64_t>(end - mask.first)) {
    for (int64_t y = 0; y < mask.height && !masked; ++y) {
      for (int64_t x = 0; x < width && !masked; ++x) masked = PixelIndex(mask.Row(y), x, 1) != 0;
    }
  }
  if (!hasAlpha && !masked) return true;
  Dib bgra;
  if (!ExpandToBgra(dib, bgra)) return false;
  for (int64_t y = 0; y < colour.height; ++y) {
    uint8_t* row = bgra.TopRow(static_cast<int>(y));
    for (int64_t x = 0; x < width; ++x) {
      row[4 * x + 3] = hasAlpha ? alpha.Value(pixel(x, y)) : (PixelIndex(mask.Row(y), x, 1) != 0 ? 0 : 255);
    }
  }
  dib = std::move(bgra);
  return true;
}

}  // namespace

namespace {

// Everything about a bitmap body that its header, masks and colour table say, checked against the buffer.
struct BodyLayout {
  Header h;
  int64_t height = 0;  // the picture's rows (an icon's upper half)
  bool topDown = false;
  bool embedded = false;  // a whole JPEG or PNG file
  bool bitfields = false;
  bool rle = false;
  int outBits = 0;
  uint64_t entrySize = 0;
  uint64_t tableStart = 0;
  uint64_t tableEntries = 0;
  uint64_t pixelOffset = 0;
  uint64_t rowBytes = 0;   // bytes of pixels in a stored line
  uint64_t srcStride = 0;  // a stored line with its padding
  Channel red, green, blue;
};

// False for a body this reader does not read or whose uncompressed pixels the buffer cannot hold.
bool ReadLayout(const uint8_t* info, size_t size, const DibBodyOptions& options, BodyLayout& layout) {
  Header& h = layout.h;
  if (!ReadHeader(info, size, h)) return false;
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
  layout.topDown = h.height < 0;
  layout.height = layout.topDown ? -h.height : h.height;
  if (options.icon) layout.height /= 2;
  const bool embedded = h.compression == kBiJpeg || h.compression == kBiPng;
  const bool bitfields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
  switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 24:
      if (h.compression != kBiRgb && !(h.compression == kBiRle8 && h.bitCount == 8) &&
          !(h.compression == kBiRle4 && h.bitCount == 4) && !embedded) {
        return false;
      }
      break;
    case 16: case 32:
      if (h.compression != kBiRgb && !bitfields && !embedded) return false;
      break;
    case 0:
      if (!embedded) return false;
      break;
    default:
      return false;
  }
  if (embedded && options.icon) return false;
  const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
  if (options.icon && rle) return false;
  layout.embedded = embedded;
  layout.bitfields = bitfields;
  layout.rle = rle;

  // Bit-field masks follow a 40-byte header; longer headers carry them inside.
  uint64_t masksAfterHeader = 0;
  if (bitfields && h.size < 52) {
    masksAfterHeader = h.compression == kBiAlphaBitfields ? 16 : 12;
    if (h.size + masksAfterHeader > size) return false;
    for (uint64_t i = 0; i < masksAfterHeader / 4; ++i) h.masks[i] = Le32(info + h.size + 4 * i);
  }
  layout.entrySize = h.core ? 3 : 4;
  layout.tableStart = h.size + masksAfterHeader;
  layout.tableEntries = h.clrUsed;
  if (h.bitCount >= 1 && h.bitCount <= 8) {
    const uint64_t full = uint64_t{1} << h.bitCount;
    if (layout.tableEntries == 0 || layout.tableEntries > full) layout.tableEntries = full;
  }
  layout.pixelOffset = options.pixelOffset;
  if (layout.pixelOffset == 0) layout.pixelOffset = layout.tableStart + layout.tableEntries * layout.entrySize;
  if (layout.pixelOffset > size) return false;
  if (embedded) return true;

  layout.outBits = OutputBitCount(h.bitCount);
  layout.rowBytes = (static_cast<uint64_t>(h.width) * h.bitCount + 7) / 8;
  layout.srcStride = (static_cast<uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
  if (!rle) {
    // The last row may lack its padding; anything shorter is a truncated file.
    const uint64_t needed = layout.srcStride * static_cast<uint64_t>(layout.height - 1) + layout.rowBytes;
    if (needed > size - layout.pixelOffset) return false;
  }
  if (h.bitCount == 16 || h.bitCount == 32) {
    uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
    if (!bitfields || (r == 0 && g == 0 && b == 0)) {
      if (h.bitCount == 16) {
        r = 0x7C00, g = 0x03E0, b = 0x001F;
      } else {
        r = 0xFF0000, g = 0xFF00, b = 0xFF;
      }
    }
    layout.red = Channel(r), layout.green = Channel(g), layout.blue = Channel(b);
  }
  return true;
}

// The colour table, into `palette` (already sized for the output depth). Entries the file does not hold stay
// black, so any index gives a defined colour.
void ReadColourTable(const uint8_t* info, size_t size, const BodyLayout& layout, std::vector<RGBQUAD>& palette) {
  for (uint64_t i = 0; i < layout.tableEntries && i < palette.size(); ++i) {
    const uint64_t at = layout.tableStart + i * layout.entrySize;
    // The table never overlaps the pixels, even when the header claims more entries than fit before them.
    if (at + layout.entrySize > size || at + layout.entrySize > layout.pixelOffset) break;
    palette[i] = RGBQUAD{info[at], info[at + 1], info[at + 2], 0};
  }
}

// The whole JPEG or PNG file a bitmap body holds.
struct EmbeddedPicture {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool png = false;
};

EmbeddedPicture Embedded(const uint8_t* info, size_t size, const BodyLayout& layout) {
  const uint64_t available = size - layout.pixelOffset;
  const uint32_t stated = layout.h.sizeImage;
  const uint64_t length = (stated != 0 && stated < available) ? stated : available;
  return EmbeddedPicture{info + layout.pixelOffset, static_cast<size_t>(length), layout.h.compression == kBiPng};
}

// One stored line of uncompressed pixels as a row of the output depth.
void ConvertLine(const BodyLayout& layout, const uint8_t* src, uint8_t* dst) {
  const int64_t width = layout.h.width;
  switch (layout.h.bitCount) {
    case 1: case 4: case 8:
      std::memcpy(dst, src, static_cast<size_t>(layout.rowBytes));
      break;
    case 2:
      for (int64_t x = 0; x < width; ++x) SetPixelIndex(dst, x, 4, PixelIndex(src, x, 2));
      break;
    case 16:
      for (int64_t x = 0; x < width; ++x) {
        const uint32_t v = Le16(src + 2 * x);
        PutBgr(dst, x, layout.red.Value(v), layout.green.Value(v), layout.blue.Value(v));
      }
      break;
    case 24:
      std::memcpy(dst, src, static_cast<size_t>(3 * width));
      break;
    default:
      for (int64_t x = 0; x < width; ++x) {
        const uint32_t v = Le32(src + 4 * x);
        PutBgr(dst, x, layout.red.Value(v), layout.green.Value(v), layout.blue.Value(v));
      }
      break;
  }
}

}  // namespace

bool DecodeDibBody(const uint8_t* info, size_t size, const DibBodyOptions& options, Dib& out,
                   DibBodyResolution& resolution) {
  BodyLayout layout;
  if (!ReadLayout(info, size, options, layout)) return false;
  const Header& h = layout.h;
  const int64_t height = layout.height;

  if (layout.embedded) {
    const EmbeddedPicture picture = Embedded(info, size, layout);
    Dib decoded;
    if (!DecodeEmbedded(picture.data, picture.size, picture.png, options.keepAlpha, decoded)) return false;
    out = std::move(decoded);
    resolution = DibBodyResolution{h.xPelsPerMeter, h.yPelsPerMeter};
    return true;
  }

  if (!CheckFrameSize(h.width, height, layout.outBits)) return false;
  Dib dib;
  if (!AllocateDib(dib, h.width, height, layout.outBits)) return false;
  if (layout.outBits <= 8) ReadColourTable(info, size, layout, dib.palette);

  if (layout.rle) {
    ByteCursor in(info, size);
    in.Seek(static_cast<size_t>(layout.pixelOffset));
    DecodeRle(in, h.compression == kBiRle4, layout.topDown, dib);
  } else {
    const uint8_t* pixels = info + layout.pixelOffset;
    for (int64_t line = 0; line < height; ++line) {
      ConvertLine(layout, pixels + layout.srcStride * static_cast<uint64_t>(line),
                  dib.TopRow(static_cast<int>(layout.topDown ? line : height - 1 - line)));
    }
    const PixelRows rows{pixels, layout.srcStride, height, layout.topDown};
    if (options.keepAlpha && !ApplyBitmapAlpha(h, layout.bitfields, rows, info + size, options.icon, dib)) {
      return false;
    }
  }
  out = std::move(dib);
  resolution = DibBodyResolution{h.xPelsPerMeter, h.yPelsPerMeter};
  return true;
}

bool StreamDibBody(const uint8_t* info, size_t size, const DibBodyOptions& options, RowConsumer& out,
                   std::string* reason, DibBodyResolution& resolution) {
  BodyLayout layout;
  if (!ReadLayout(info, size, options, layout)) return false;
  const Header& h = layout.h;
  if (layout.embedded) {
    const EmbeddedPicture picture = Embedded(info, size, layout);
    FrameInfo inner;
    const StreamFunction stream = picture.png ? StreamPng : StreamJpeg;
    if (!stream(picture.data, picture.size, inner, out, reason)) return false;
    resolution = DibBodyResolution{h.xPelsPerMeter, h.yPelsPerMeter};
    return true;
  }
  const int64_t height = layout.height;
  if (!CheckStreamedFrameSize(h.width, height, layout.outBits)) {
    if (reason != nullptr) *reason = FrameSizeReason(h.width, height, layout.outBits, kMaxStreamedFrameBytes);
    return false;
  }
  RowFormat format{static_cast<int32_t>(h.width), static_cast<int32_t>(height), layout.outBits, {}};
  if (layout.outBits <= 8) {
    format.palette.assign(size_t{1} << layout.outBits, RGBQUAD{0, 0, 0, 0});
    ReadColourTable(info, size, layout, format.palette);
  }
  if (!out.Start(format)) return false;
  if (layout.rle) {
    // Runs and deltas may jump to any line, so no band is complete until the stream ends.
    if (reason != nullptr) *reason = "a run-length compressed BMP cannot be read a band at a time";
    return false;
  }
  BandWriter band;
  if (!band.Allocate(format)) return false;
  const uint8_t* pixels = info + layout.pixelOffset;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t line = layout.topDown ? y : height - 1 - y;
    ConvertLine(layout, pixels + layout.srcStride * static_cast<uint64_t>(line), band.Row(y));
    if (!band.RowDone(y, out)) return false;
  }
  resolution = DibBodyResolution{h.xPelsPerMeter, h.yPelsPerMeter};
  return true;
}

}  // namespace reader

namespace {

constexpr size_t kFileHeader = 14;

// The file header: false unless the data is a BMP file; else the options for its bitmap body.
bool ReadFileHeader(const uint8_t* data, size_t size, reader::DibBodyOptions& options) {
  if (data == nullptr || size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = reader::Le32(data + 10);
  const uint32_t headerSize = reader::Le32(data + kFileHeader);
  // Trust the file's pixel offset when it points past the information header and into the file; writers that
  // leave it 0 or wrong get the offset implied by the header and colour table.
  if (offBits >= kFileHeader + static_cast<uint64_t>(headerSize) && offBits <= size) {
    options.pixelOffset = offBits - kFileHeader;
  }
  return true;
}

void ApplyResolution(const reader::DibBodyResolution& resolution, FrameInfo& info) {
  info.dpiX = DpiFromPixelsPerMetre(resolution.xPelsPerMeter);
  info.dpiY = DpiFromPixelsPerMetre(resolution.yPelsPerMeter);
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  reader::DibBodyOptions options;
  if (!ReadFileHeader(data, size, options)) return false;
  options.keepAlpha = keepAlpha;
  Dib dib;
  reader::DibBodyResolution resolution;
  if (!reader::DecodeDibBody(data + kFileHeader, size - kFileHeader, options, dib, resolution)) return false;
  out = std::move(dib);
  ApplyResolution(resolution, info);
  return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, false, info, out);
}

bool DecodeBmpWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, true, info, out);
}

bool StreamBmp(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  reader::DibBodyOptions options;
  if (!ReadFileHeader(data, size, options)) return false;
  reader::DibBodyResolution resolution;
  if (!reader::StreamDibBody(data + kFileHeader, size - kFileHeader, options, out, reason, resolution)) return false;
  ApplyResolution(resolution, info);
  return true;
}

}  // namespace imaging
