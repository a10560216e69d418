// PGX, the JPEG 2000 verification-model format: one component per file. The header is the text
// "PG", the byte order ("ML" big-endian or "LM" little-endian), an optional sign ("+" or "-"), the precision in
// bits, the width and the height, separated by blanks and ended by one whitespace character; the samples
// follow, 1 byte each up to 8 bits of precision and 2 bytes up to 16.
#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/reader_support.h"

namespace imaging::family {

namespace {

void SkipBlanks(reader::ByteCursor& in) {
  for (;;) {
    const size_t at = in.Pos();
    const int c = in.Next();
    if (c == ' ' || c == '\t') continue;
    if (c >= 0) in.Seek(at);
    return;
  }
}

}  // namespace

bool ReadPgx(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture) {
  reader::ByteCursor in(data, size);
  if (in.Next() != 'P' || in.Next() != 'G') return false;
  SkipBlanks(in);
  const int order0 = in.Next(), order1 = in.Next();
  bool bigEndian;
  if (order0 == 'M' && order1 == 'L') {
    bigEndian = true;
  } else if (order0 == 'L' && order1 == 'M') {
    bigEndian = false;
  } else {
    return false;
  }
  SkipBlanks(in);
  bool isSigned = false;
  const size_t signAt = in.Pos();
  const int sign = in.Next();
  if (sign == '-') {
    isSigned = true;
  } else if (sign != '+') {
    in.Seek(signAt);
  }
  uint32_t precision, width, height;
  SkipBlanks(in);
  if (!reader::ReadDecimal(in, 16, precision) || precision == 0) return false;
  SkipBlanks(in);
  if (!reader::ReadDecimal(in, INT32_MAX, width)) return false;
  SkipBlanks(in);
  if (!reader::ReadDecimal(in, INT32_MAX, height)) return false;
  if (!reader::IsSpace(in.Next())) return false;

  ComponentChoice choice;
  if (!ChooseComponent({ComponentShape{width, height, static_cast<int>(precision)}}, selectedFrame, choice)) {
    return false;
  }
  if (!CheckFrameSize(width, height, 8)) return false;
  const int sampleBytes = precision > 8 ? 2 : 1;
  const uint8_t* samples = in.Take(uint64_t{width} * height * sampleBytes);
  if (samples == nullptr) return false;

  Dib dib;
  if (!AllocateDib(dib, width, height, 8)) return false;
  reader::SetGreyPalette(dib);
  const uint32_t mask = (1u << precision) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = dib.TopRow(static_cast<int>(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = samples + (static_cast<size_t>(y) * width + x) * sampleBytes;
      uint32_t raw = sampleBytes == 1 ? p[0] : (bigEndian ? reader::Be16(p) : reader::Le16(p));
      raw &= mask;
      int64_t value = raw;
      if (isSigned && (raw >> (precision - 1)) != 0) value -= int64_t{1} << precision;  // two's complement
      row[x] = GreyLevel(value, static_cast<int>(precision), isSigned);
    }
  }
  picture.dib = std::move(dib);
  picture.colour = false;
  picture.componentCount = 1;
  return true;
}

}  // namespace imaging::family
