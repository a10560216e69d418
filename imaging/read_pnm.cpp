// Portable any-maps: P1 (text bitmap), P2 (text grey map), P3 (text pixel map), P4 (binary bitmap),
// P5 (binary grey map) and P6 (binary pixel map); samples of grey and pixel maps take 2 big-endian bytes when
// the maximum value passes 255. Bitmaps and grey maps are one component (shown as grey, frame count 1); pixel
// maps are three equal components, one colour picture.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/reader_support.h"
#include "imaging/row_stream.h"

namespace imaging::family {

namespace {

// Blanks and "#" comments (to the end of the line) between header fields.
void SkipSeparators(reader::ByteCursor& in) {
  for (;;) {
    const size_t at = in.Pos();
    const int c = in.Next();
    if (reader::IsSpace(c)) continue;
    if (c == '#') {
      int d;
      do {
        d = in.Next();
      } while (d >= 0 && d != '\n' && d != '\r');
      continue;
    }
    if (c >= 0) in.Seek(at);
    return;
  }
}

bool ReadField(reader::ByteCursor& in, uint32_t maxValue, uint32_t& value) {
  SkipSeparators(in);
  return reader::ReadDecimal(in, maxValue, value);
}

uint8_t Level(uint32_t sample, uint32_t maxValue) {
  if (sample >= maxValue) return 255;
  return static_cast<uint8_t>((uint64_t{sample} * 255 + maxValue / 2) / maxValue);
}

}  // namespace

namespace {

// What a map's header says, checked against the bytes that follow it.
struct PnmHeader {
  int kind = 0;  // the digit after "P"
  bool bitmap = false;
  bool text = false;
  int channels = 1;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxValue = 1;
  int sampleBytes = 1;
  uint64_t rowBytes = 0;  // a binary bitmap's packed row
  int outBits = 0;
  ComponentChoice choice;
};

// Reads the header and leaves `in` at the raster. False when the data is not a map the rule gives a picture
// for, or the file cannot hold its raster.
bool ReadPnmHeader(reader::ByteCursor& in, int32_t selectedFrame, PnmHeader& h) {
  if (in.Next() != 'P') return false;
  h.kind = in.Next() - '0';
  if (h.kind < 1 || h.kind > 6) return false;
  h.bitmap = h.kind == 1 || h.kind == 4;
  h.text = h.kind <= 3;
  h.channels = (h.kind == 3 || h.kind == 6) ? 3 : 1;
  if (!ReadField(in, INT32_MAX, h.width) || !ReadField(in, INT32_MAX, h.height)) return false;
  if (!h.bitmap && (!ReadField(in, 65535, h.maxValue) || h.maxValue == 0)) return false;
  // Binary rasters start after exactly one whitespace character.
  if (!reader::IsSpace(in.Next())) return false;

  const int precision = h.bitmap ? 1 : 32 - __builtin_clz(h.maxValue);
  const ComponentShape shape{h.width, h.height, precision};
  if (!ChooseComponent(std::vector<ComponentShape>(h.channels, shape), selectedFrame, h.choice)) return false;
  h.outBits = h.bitmap ? 1 : (h.channels == 3 ? 24 : 8);

  const uint64_t samples = uint64_t{h.width} * h.height * h.channels;
  h.sampleBytes = h.maxValue > 255 ? 2 : 1;
  h.rowBytes = (uint64_t{h.width} + 7) / 8;
  // Refuse a raster the file cannot hold before allocating: a text bitmap takes a character a pixel, other
  // text samples a digit and a separator (the last one needs no separator).
  uint64_t minimum = samples * h.sampleBytes;
  if (h.kind == 4) minimum = h.rowBytes * h.height;
  if (h.kind == 1) minimum = samples;
  if (h.kind == 2 || h.kind == 3) minimum = 2 * samples - 1;
  return minimum <= in.Remaining();
}

// The colour table of a bitmap (1 is black) or a grey map; empty for a pixel map.
std::vector<RGBQUAD> PnmPalette(const PnmHeader& h) {
  std::vector<RGBQUAD> palette;
  if (h.bitmap) {
    palette = {reader::Rgb(255, 255, 255), reader::Rgb(0, 0, 0)};
  } else if (h.channels == 1) {
    for (int i = 0; i < 256; ++i) palette.push_back(reader::Rgb(uint8_t(i), uint8_t(i), uint8_t(i)));
  }
  return palette;
}

bool NextSample(const PnmHeader& h, reader::ByteCursor& in, uint32_t& value) {
  if (h.kind == 1) {
    int c;
    do {
      c = in.Next();
    } while (reader::IsSpace(c));
    if (c != '0' && c != '1') return false;
    value = static_cast<uint32_t>(c - '0');
    return true;
  }
  if (h.text) return ReadField(in, 65535, value);
  const uint8_t* p = in.Take(h.sampleBytes);
  if (p == nullptr) return false;
  value = h.sampleBytes == 2 ? reader::Be16(p) : p[0];
  return true;
}

// The raster's next row, at the output depth. False when the data ends first or a text sample is bad.
bool ReadPnmRow(const PnmHeader& h, reader::ByteCursor& in, uint8_t* row) {
  if (h.kind == 4) {
    const uint8_t* src = in.Take(h.rowBytes);
    if (src == nullptr) return false;
    std::copy(src, src + h.rowBytes, row);
    return true;
  }
  for (uint32_t x = 0; x < h.width; ++x) {
    uint32_t v[3];
    for (int k = 0; k < h.channels; ++k) {
      if (!NextSample(h, in, v[k])) return false;
    }
    if (h.bitmap) {
      SetPixelIndex(row, x, 1, v[0]);
    } else if (h.channels == 1) {
      row[x] = Level(v[0], h.maxValue);
    } else {
      reader::PutBgr(row, x, Level(v[0], h.maxValue), Level(v[1], h.maxValue), Level(v[2], h.maxValue));
    }
  }
  return true;
}

}  // namespace

bool ReadPnm(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture) {
  reader::ByteCursor in(data, size);
  PnmHeader h;
  if (!ReadPnmHeader(in, selectedFrame, h)) return false;
  if (!CheckFrameSize(h.width, h.height, h.outBits)) return false;
  Dib dib;
  if (!AllocateDib(dib, h.width, h.height, h.outBits)) return false;
  if (h.outBits <= 8) dib.palette = PnmPalette(h);
  for (uint32_t y = 0; y < h.height; ++y) {
    if (!ReadPnmRow(h, in, dib.TopRow(static_cast<int>(y)))) return false;
  }
  picture.dib = std::move(dib);
  picture.colour = h.choice.colour;
  picture.componentCount = h.channels;
  return true;
}

bool StreamPnm(const uint8_t* data, size_t size, int32_t selectedFrame, RowConsumer& out, std::string* reason,
               FamilyPicture& picture) {
  reader::ByteCursor in(data, size);
  PnmHeader h;
  if (!ReadPnmHeader(in, selectedFrame, h)) return false;
  if (!CheckStreamedFrameSize(h.width, h.height, h.outBits)) {
    if (reason != nullptr) *reason = FrameSizeReason(h.width, h.height, h.outBits, kMaxStreamedFrameBytes);
    return false;
  }
  const RowFormat format{static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), h.outBits, PnmPalette(h)};
  if (!out.Start(format)) return false;
  BandWriter band;
  if (!band.Allocate(format)) return false;
  for (uint32_t y = 0; y < h.height; ++y) {
    if (!ReadPnmRow(h, in, band.Row(y)) || !band.RowDone(y, out)) return false;
  }
  picture.colour = h.choice.colour;
  picture.componentCount = h.channels;
  return true;
}

}  // namespace imaging::family
