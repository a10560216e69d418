#pragma once
// Small pieces shared by the imaging layer's own readers (BMP, ICO, TGA, PCX, WBMP, Palette8, PGX, PNM, Sun
// raster): byte reads that never pass the end of the buffer and 24-bit pixel stores into DIB rows. Everything
// here is bounds-checked or documents the bounds its caller must keep.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/dib.h"

namespace imaging::reader {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A read position in [data, data + size). Every read checks the remaining length first and fails without
// moving when the buffer is too short.
class ByteCursor {
public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Pos() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  bool Seek(size_t pos) {
    if (pos > size_) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(uint64_t n) {
    if (n > Remaining()) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // Pointer to the next n bytes and moves past them; null when fewer remain.
  const uint8_t* Take(uint64_t n) {
    if (n > Remaining()) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += static_cast<size_t>(n);
    return p;
  }
  bool U8(uint8_t& v) {
    if (pos_ >= size_) return false;
    v = data_[pos_++];
    return true;
  }
  // Next byte, or -1 at the end.
  int Next() { return pos_ < size_ ? data_[pos_++] : -1; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a decimal number of at least one digit at the cursor, stopping before the first non-digit. Fails,
// having consumed the digits, when there is none or the value passes `maxValue`.
inline bool ReadDecimal(ByteCursor& in, uint32_t maxValue, uint32_t& value) {
  uint64_t v = 0;
  size_t digits = 0;
  for (;;) {
    const size_t at = in.Pos();
    const int c = in.Next();
    if (c < '0' || c > '9') {
      if (c >= 0) in.Seek(at);
      break;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > maxValue) return false;
    ++digits;
  }
  value = static_cast<uint32_t>(v);
  return digits > 0;
}

inline void PutBgr(uint8_t* row, int64_t x, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = row + 3 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

inline RGBQUAD Rgb(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

// Fills the whole colour table with an even grey ramp from black (index 0) to white (the last index).
inline void SetGreyPalette(Dib& dib) {
  const size_t n = dib.palette.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
    dib.palette[i] = Rgb(v, v, v);
  }
}

// Scales a sample of `bits` significant bits (1 to 16) to 0..255.
inline uint8_t ScaleTo8(uint32_t value, int bits) {
  if (bits == 8) return static_cast<uint8_t>(value);
  const uint32_t maxValue = (1u << bits) - 1;
  if (value > maxValue) value = maxValue;
  return static_cast<uint8_t>((value * 255u + maxValue / 2) / maxValue);
}

}  // namespace imaging::reader
