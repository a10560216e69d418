// Portable any-maps: P1 (text bitmap), P2 (text grey map), P3 (text pixel map), P4 (binary bitmap),
// P5 (binary grey map) and P6 (binary pixel map); samples of grey and pixel maps take 2 big-endian bytes when
// the maximum value passes 255. Bitmaps and grey maps are one component (shown as grey, frame count 1); pixel
// maps are three equal components, one colour picture.
#include <algorithm>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/reader_support.h"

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

bool ReadPnm(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture) {
  reader::ByteCursor in(data, size);
  if (in.Next() != 'P') return false;
  const int kind = in.Next() - '0';
  if (kind < 1 || kind > 6) return false;
  const bool bitmap = kind == 1 || kind == 4;
  const bool text = kind <= 3;
  const int channels = (kind == 3 || kind == 6) ? 3 : 1;
  uint32_t width, height, maxValue = 1;
  if (!ReadField(in, INT32_MAX, width) || !ReadField(in, INT32_MAX, height)) return false;
  if (!bitmap && (!ReadField(in, 65535, maxValue) || maxValue == 0)) return false;
  // Binary rasters start after exactly one whitespace character.
  if (!reader::IsSpace(in.Next())) return false;

  const int precision = bitmap ? 1 : 32 - __builtin_clz(maxValue);
  const ComponentShape shape{width, height, precision};
  ComponentChoice choice;
  if (!ChooseComponent(std::vector<ComponentShape>(channels, shape), selectedFrame, choice)) return false;
  const int outBits = bitmap ? 1 : (channels == 3 ? 24 : 8);
  if (!CheckFrameSize(width, height, outBits)) return false;

  const uint64_t samples = uint64_t{width} * height * channels;
  const int sampleBytes = maxValue > 255 ? 2 : 1;
  const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
  // Refuse a raster the file cannot hold before allocating: a text bitmap takes a character a pixel, other
  // text samples a digit and a separator (the last one needs no separator).
  uint64_t minimum = samples * sampleBytes;
  if (kind == 4) minimum = rowBytes * height;
  if (kind == 1) minimum = samples;
  if (kind == 2 || kind == 3) minimum = 2 * samples - 1;
  if (minimum > in.Remaining()) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, outBits)) return false;
  if (bitmap) {
    // 1 is black in a bitmap.
    dib.palette[0] = reader::Rgb(255, 255, 255);
  } else if (channels == 1) {
    reader::SetGreyPalette(dib);
  }

  auto nextSample = [&](uint32_t& value) -> bool {
    if (kind == 1) {
      int c;
      do {
        c = in.Next();
      } while (reader::IsSpace(c));
      if (c != '0' && c != '1') return false;
      value = static_cast<uint32_t>(c - '0');
      return true;
    }
    if (text) return ReadField(in, 65535, value);
    const uint8_t* p = in.Take(sampleBytes);
    if (p == nullptr) return false;
    value = sampleBytes == 2 ? reader::Be16(p) : p[0];
    return true;
  };

  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = dib.TopRow(static_cast<int>(y));
    if (kind == 4) {
      const uint8_t* src = in.Take(rowBytes);
      if (src == nullptr) return false;
      std::copy(src, src + rowBytes, row);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v[3];
      for (int k = 0; k < channels; ++k) {
        if (!nextSample(v[k])) return false;
      }
      if (bitmap) {
        SetPixelIndex(row, x, 1, v[0]);
      } else if (channels == 1) {
        row[x] = Level(v[0], maxValue);
      } else {
        reader::PutBgr(row, x, Level(v[0], maxValue), Level(v[1], maxValue), Level(v[2], maxValue));
      }
    }
  }
  picture.dib = std::move(dib);
  picture.colour = choice.colour;
  picture.componentCount = channels;
  return true;
}

}  // namespace imaging::family
