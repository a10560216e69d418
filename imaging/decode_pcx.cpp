// ZSoft PCX: 1 bit (1 to 4 planes), 2 and 4 bits (1 plane), 8 bits with the 256-colour table at the end,
// 8 bits × 3 or 4 planes (true colour, a fourth plane of alpha dropped), and the non-standard true colour in
// one plane that some programs write: 24 bits (red, green, blue) or 32 bits (red, green, blue, alpha dropped). The resolution fields are reported
// exactly as stored, 0 included: callers decide what a missing resolution means.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"
#include "imaging/row_stream.h"

namespace imaging {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kTrailingPalette = 769;  // marker byte 12, then 256 × red, green, blue

// The EGA default, for files that say they carry no palette (version 3) or carry an empty one.
constexpr uint8_t kEgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

void SetHeaderPalette(const uint8_t* header, std::vector<RGBQUAD>& palette) {
  const uint8_t* colours = header + 16;
  const bool empty = std::all_of(colours, colours + 48, [](uint8_t b) { return b == 0; });
  const bool useDefault = header[1] == 3 || empty;
  for (size_t i = 0; i < 16 && i < palette.size(); ++i) {
    const uint8_t* c = useDefault ? kEgaPalette[i] : colours + 3 * i;
    palette[i] = reader::Rgb(c[0], c[1], c[2]);
  }
}

struct Layout {
  uint8_t version = 0;
  uint8_t encoding = 0;
  int bits = 0;
  int planes = 0;
  int64_t width = 0;
  int64_t height = 0;
  uint64_t bytesPerLine = 0;  // of one plane
  uint64_t lineBytes = 0;     // all planes of a row
  int outBits = 0;
};

// The header, checked; false for data this reader does not read or that cannot cover the frame.
bool ReadLayout(const uint8_t* data, size_t size, Layout& layout) {
  if (data == nullptr || size < kHeaderSize) return false;
  layout.version = data[1];
  layout.encoding = data[2];
  const int bits = layout.bits = data[3];
  if (data[0] != 0x0A || layout.version > 5 || layout.version == 1 || layout.encoding > 1) return false;
  const uint16_t xMin = reader::Le16(data + 4), yMin = reader::Le16(data + 6);
  const uint16_t xMax = reader::Le16(data + 8), yMax = reader::Le16(data + 10);
  if (xMax < xMin || yMax < yMin) return false;
  layout.width = int64_t{xMax} - xMin + 1;
  layout.height = int64_t{yMax} - yMin + 1;
  const int planes = layout.planes = data[65];
  uint64_t bytesPerLine = reader::Le16(data + 66);

  if (bits == 1 && planes == 1) {
    layout.outBits = 1;
  } else if ((bits == 1 && planes >= 2 && planes <= 4) || (planes == 1 && (bits == 2 || bits == 4))) {
    layout.outBits = 4;
  } else if (bits == 8 && planes == 1) {
    layout.outBits = 8;
  } else if ((bits == 8 && (planes == 3 || planes == 4)) || ((bits == 24 || bits == 32) && planes == 1)) {
    layout.outBits = 24;
  } else {
    return false;
  }
  // Some writers store a line length too short for the width; the rows then hold the width's bytes, padded
  // to an even count as the format asks.
  const uint64_t minimumLine = (static_cast<uint64_t>(layout.width) * bits + 7) / 8;
  if (bytesPerLine < minimumLine) bytesPerLine = minimumLine + (minimumLine & 1);
  layout.bytesPerLine = bytesPerLine;
  layout.lineBytes = bytesPerLine * planes;
  const uint64_t total = layout.lineBytes * static_cast<uint64_t>(layout.height);
  const uint64_t available = size - kHeaderSize;
  // A cut-off file decodes with the missing rows at 0, but data that even the densest encoding (63 bytes per
  // 2-byte run) could not stretch over the frame is no picture, so it is refused before allocating.
  return (layout.encoding == 1 ? available * 32 : available + layout.lineBytes) >= total;
}

// The colour table of a frame of 8 bits or fewer, into `palette` (already sized for the depth, all black).
void FillPalette(const uint8_t* data, size_t size, const Layout& layout, std::vector<RGBQUAD>& palette) {
  switch (layout.outBits) {
    case 1:
      palette[1] = reader::Rgb(255, 255, 255);
      break;
    case 4:
      SetHeaderPalette(data, palette);
      break;
    case 8:
      if (layout.version >= 5 && size >= kHeaderSize + kTrailingPalette && data[size - kTrailingPalette] == 12) {
        const uint8_t* colours = data + size - kTrailingPalette + 1;
        for (size_t i = 0; i < 256; ++i) {
          palette[i] = reader::Rgb(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
        }
      } else {
        for (size_t i = 0; i < 256; ++i) palette[i] = reader::Rgb(uint8_t(i), uint8_t(i), uint8_t(i));
      }
      break;
    default:
      break;
  }
}

// Runs may cross from one plane or row into the next, so the stream is read continuously, a line (all planes
// of a row) at a time; data that ends early gives 0.
class LineReader {
public:
  LineReader(const uint8_t* data, size_t size, const Layout& layout) : in_(data, size), layout_(layout) {
    in_.Skip(kHeaderSize);
  }
  void Read(uint8_t* line) {
    uint64_t i = 0;
    while (i < layout_.lineBytes) {
      if (runLeft_ == 0) {
        const int c = in_.Next();
        if (c < 0) {
          runValue_ = 0;
          runLeft_ = UINT32_MAX;
        } else if (layout_.encoding == 1 && (c & 0xC0) == 0xC0) {
          runLeft_ = c & 0x3F;  // a run of length 0 stores nothing
          const int v = in_.Next();
          runValue_ = static_cast<uint8_t>(v < 0 ? 0 : v);
          continue;
        } else {
          runLeft_ = 1;
          runValue_ = static_cast<uint8_t>(c);
        }
      }
      line[i++] = runValue_;
      --runLeft_;
    }
  }

private:
  reader::ByteCursor in_;
  const Layout& layout_;
  uint8_t runValue_ = 0;
  unsigned runLeft_ = 0;
};

// One line of all planes as a row of the output depth.
void ConvertLine(const Layout& layout, const uint8_t* src, uint8_t* dst) {
  const int64_t width = layout.width;
  const int bits = layout.bits;
  switch (layout.outBits) {
    case 1:
      std::copy(src, src + (width + 7) / 8, dst);
      break;
    case 8:
      std::copy(src, src + width, dst);
      break;
    case 24:
      if (layout.planes == 1) {
        const int step = bits / 8;
        for (int64_t x = 0; x < width; ++x) reader::PutBgr(dst, x, src[step * x], src[step * x + 1], src[step * x + 2]);
      } else {
        const uint64_t plane = layout.bytesPerLine;
        for (int64_t x = 0; x < width; ++x) reader::PutBgr(dst, x, src[x], src[plane + x], src[2 * plane + x]);
      }
      break;
    default:
      for (int64_t x = 0; x < width; ++x) {
        unsigned index = 0;
        if (bits == 1) {
          for (int p = 0; p < layout.planes; ++p) index |= PixelIndex(src + p * layout.bytesPerLine, x, 1) << p;
        } else {
          index = PixelIndex(src, x, bits);
        }
        SetPixelIndex(dst, x, 4, index);
      }
      break;
  }
}

void ApplyResolution(const uint8_t* data, FrameInfo& info) {
  info.dpiX = reader::Le16(data + 12);
  info.dpiY = reader::Le16(data + 14);
}

}  // namespace

bool DecodePcx(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  Layout layout;
  if (!ReadLayout(data, size, layout)) return false;
  if (!CheckFrameSize(layout.width, layout.height, layout.outBits)) return false;
  Dib dib;
  if (!AllocateDib(dib, layout.width, layout.height, layout.outBits)) return false;
  FillPalette(data, size, layout, dib.palette);
  std::vector<uint8_t> line(static_cast<size_t>(layout.lineBytes));
  LineReader reader(data, size, layout);
  for (int64_t y = 0; y < layout.height; ++y) {
    reader.Read(line.data());
    ConvertLine(layout, line.data(), dib.TopRow(static_cast<int>(y)));
  }
  out = std::move(dib);
  ApplyResolution(data, info);
  return true;
}

bool StreamPcx(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  Layout layout;
  if (!ReadLayout(data, size, layout)) return false;
  if (!CheckStreamedFrameSize(layout.width, layout.height, layout.outBits) || layout.lineBytes > kMaxBandBytes) {
    if (reason != nullptr) {
      *reason = FrameSizeReason(layout.width, layout.height, layout.outBits, kMaxStreamedFrameBytes);
    }
    return false;
  }
  RowFormat format{static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height), layout.outBits, {}};
  if (layout.outBits <= 8) {
    format.palette.assign(size_t{1} << layout.outBits, RGBQUAD{0, 0, 0, 0});
    FillPalette(data, size, layout, format.palette);
  }
  if (!out.Start(format)) return false;
  BandWriter band;
  if (!band.Allocate(format)) return false;
  std::vector<uint8_t> line(static_cast<size_t>(layout.lineBytes));
  LineReader reader(data, size, layout);
  for (int64_t y = 0; y < layout.height; ++y) {
    reader.Read(line.data());
    ConvertLine(layout, line.data(), band.Row(y));
    if (!band.RowDone(y, out)) return false;
  }
  ApplyResolution(data, info);
  return true;
}

}  // namespace imaging
