#pragma once
// Bounds-checked little-endian reads over one metafile record. A read past the end yields 0 and marks the view
// as overrun, so a player can read a whole record's fields first and then drop the record when `Overrun()` is
// set, instead of checking before every field.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging::metafile {

class Bytes {
public:
  Bytes() = default;
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool Overrun() const { return overrun_; }

  uint8_t U8(size_t offset) const {
    if (!Has(offset, 1)) return Fail();
    return data_[offset];
  }
  uint16_t U16(size_t offset) const {
    if (!Has(offset, 2)) return Fail();
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  uint32_t U32(size_t offset) const {
    if (!Has(offset, 4)) return Fail();
    const uint8_t* p = data_ + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  float F32(size_t offset) const {
    uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // The sub-range [offset, offset + length), or an empty view (and overrun) when it does not fit.
  Bytes Sub(uint64_t offset, uint64_t length) const {
    if (!Has(offset, length)) {
      Fail();
      return Bytes();
    }
    return Bytes(data_ + offset, static_cast<size_t>(length));
  }

private:
  uint8_t Fail() const {
    overrun_ = true;
    return 0;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  mutable bool overrun_ = false;
};

}  // namespace imaging::metafile
