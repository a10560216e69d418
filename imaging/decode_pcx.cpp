// ZSoft PCX: 1 bit (1 to 4 planes), 2 and 4 bits (1 plane), 8 bits with the 256-colour table at the end,
// 8 bits × 3 or 4 planes (true colour, a fourth plane of alpha dropped), and the non-standard true colour in
// one plane that some programs write: 24 bits (red, green, blue) or 32 bits (red, green, blue, alpha dropped). The resolution fields are reported
// exactly as stored, 0 included: callers decide what a missing resolution means.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/reader_support.h"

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

void SetHeaderPalette(const uint8_t* header, Dib& dib) {
  const uint8_t* colours = header + 16;
  const bool empty = std::all_of(colours, colours + 48, [](uint8_t b) { return b == 0; });
  const bool useDefault = header[1] == 3 || empty;
  for (size_t i = 0; i < 16 && i < dib.palette.size(); ++i) {
    const uint8_t* c = useDefault ? kEgaPalette[i] : colours + 3 * i;
    dib.palette[i] = reader::Rgb(c[0], c[1], c[2]);
  }
}

}  // namespace

bool DecodePcx(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || size < kHeaderSize) return false;
  const uint8_t version = data[1];
  const uint8_t encoding = data[2];
  const int bits = data[3];
  if (data[0] != 0x0A || version > 5 || version == 1 || encoding > 1) return false;
  const uint16_t xMin = reader::Le16(data + 4), yMin = reader::Le16(data + 6);
  const uint16_t xMax = reader::Le16(data + 8), yMax = reader::Le16(data + 10);
  if (xMax < xMin || yMax < yMin) return false;
  const int64_t width = int64_t{xMax} - xMin + 1;
  const int64_t height = int64_t{yMax} - yMin + 1;
  const int planes = data[65];
  uint64_t bytesPerLine = reader::Le16(data + 66);

  int outBits;
  if (bits == 1 && planes == 1) {
    outBits = 1;
  } else if ((bits == 1 && planes >= 2 && planes <= 4) || (planes == 1 && (bits == 2 || bits == 4))) {
    outBits = 4;
  } else if (bits == 8 && planes == 1) {
    outBits = 8;
  } else if ((bits == 8 && (planes == 3 || planes == 4)) || ((bits == 24 || bits == 32) && planes == 1)) {
    outBits = 24;
  } else {
    return false;
  }
  // Some writers store a line length too short for the width; the rows then hold the width's bytes, padded
  // to an even count as the format asks.
  const uint64_t minimumLine = (static_cast<uint64_t>(width) * bits + 7) / 8;
  if (bytesPerLine < minimumLine) bytesPerLine = minimumLine + (minimumLine & 1);
  if (!CheckFrameSize(width, height, outBits)) return false;

  const uint64_t lineBytes = bytesPerLine * planes;
  const uint64_t total = lineBytes * static_cast<uint64_t>(height);
  const uint64_t available = size - kHeaderSize;
  // A cut-off file decodes with the missing rows at 0, but data that even the densest encoding (63 bytes per
  // 2-byte run) could not stretch over the frame is no picture, so it is refused before allocating.
  if ((encoding == 1 ? available * 32 : available + lineBytes) < total) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, outBits)) return false;
  switch (outBits) {
    case 1:
      dib.palette[1] = reader::Rgb(255, 255, 255);
      break;
    case 4:
      SetHeaderPalette(data, dib);
      break;
    case 8:
      if (version >= 5 && size >= kHeaderSize + kTrailingPalette && data[size - kTrailingPalette] == 12) {
        const uint8_t* colours = data + size - kTrailingPalette + 1;
        for (size_t i = 0; i < 256; ++i) {
          dib.palette[i] = reader::Rgb(colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
        }
      } else {
        reader::SetGreyPalette(dib);
      }
      break;
    default:
      break;
  }

  // Runs may cross from one plane or row into the next, so the stream is read continuously into one line
  // buffer (all planes of a row) and each full line is then converted.
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  reader::ByteCursor in(data, size);
  in.Skip(kHeaderSize);
  uint8_t runValue = 0;
  unsigned runLeft = 0;
  for (int64_t y = 0; y < height; ++y) {
    uint64_t i = 0;
    while (i < lineBytes) {
      if (runLeft == 0) {
        const int c = in.Next();
        if (c < 0) {
          runValue = 0;
          runLeft = UINT32_MAX;
        } else if (encoding == 1 && (c & 0xC0) == 0xC0) {
          runLeft = c & 0x3F;  // a run of length 0 stores nothing
          const int v = in.Next();
          runValue = static_cast<uint8_t>(v < 0 ? 0 : v);
          continue;
        } else {
          runLeft = 1;
          runValue = static_cast<uint8_t>(c);
        }
      }
      line[i++] = runValue;
      --runLeft;
    }
    uint8_t* dst = dib.TopRow(static_cast<int>(y));
    const uint8_t* src = line.data();
    switch (outBits) {
      case 1:
        std::copy(src, src + (width + 7) / 8, dst);
        break;
      case 8:
        std::copy(src, src + width, dst);
        break;
      case 24:
        if (planes == 1) {
          const int step = bits / 8;
          for (int64_t x = 0; x < width; ++x) reader::PutBgr(dst, x, src[step * x], src[step * x + 1], src[step * x + 2]);
        } else {
          for (int64_t x = 0; x < width; ++x) {
            reader::PutBgr(dst, x, src[x], src[bytesPerLine + x], src[2 * bytesPerLine + x]);
          }
        }
        break;
      default:
        for (int64_t x = 0; x < width; ++x) {
          unsigned index = 0;
          if (bits == 1) {
            for (int p = 0; p < planes; ++p) index |= PixelIndex(src + p * bytesPerLine, x, 1) << p;
          } else {
            index = PixelIndex(src, x, bits);
          }
          SetPixelIndex(dst, x, 4, index);
        }
        break;
    }
  }
  out = std::move(dib);
  info.dpiX = reader::Le16(data + 12);
  info.dpiY = reader::Le16(data + 14);
  return true;
}

}  // namespace imaging
