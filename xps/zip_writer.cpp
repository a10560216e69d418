/*
 * Writes a zip archive to a borrowed descriptor by appending through a 256 KiB buffer, with
 * offset_ tracking the logical end. A whole entry comes through AddEntry, which deflates it when
 * that shrinks the data. A streamed entry needs BeginEntry, any number of Write calls, then
 * EndEntry, which patches the CRC and sizes into the header already written. Each finished entry
 * is recorded compactly in entries_, with its name in names_ and a hash index in slots_; Finish
 * walks these records to emit the central directory and end records. The first failure is kept in
 * error_ and makes later calls return false.
 */
#include "xps/zip_writer.h"

#include <unistd.h>
#include <libdeflate.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace xps {
namespace {

// 256 KiB; a block of this size or more bypasses the buffer in Put.
constexpr size_t kBufferSize = 1 << 18;
// In a zip 32-bit field this value means "see the ZIP64 field", so entry sizes are kept below it,
// and offsets at or above it switch to ZIP64.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
// 1980-01-01 00:00:00 in MS-DOS date and time: no clock reaches the bytes.
constexpr uint16_t kDosTime = 0;
// Years from 1980 sit in bits 9 and up, the month in bits 5 to 8 and the day in bits 0 to 4,
// giving year 0, month 1, day 1.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// Zip fields are little-endian: 0x1234 becomes the bytes 0x34, 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds the 30-byte fixed header followed by the name; the 32-bit size casts rely on callers
// keeping every entry below 4 GiB.
std::vector<uint8_t> LocalHeader(const ZipEntryInfo& e) {
  std::vector<uint8_t> h;
  Put32(h, 0x04034b50);
  Put16(h, 20);  // version needed: 2.0 (deflate)
  Put16(h, 0);   // flags: sizes and CRC are in this header
  Put16(h, e.method);
  Put16(h, kDosTime);
  Put16(h, kDosDate);
  Put32(h, e.crc);
  Put32(h, static_cast<uint32_t>(e.storedSize));
  Put32(h, static_cast<uint32_t>(e.size));
  Put16(h, static_cast<uint16_t>(e.name.size()));
  Put16(h, 0);
  h.insert(h.end(), e.name.begin(), e.name.end());
  return h;
}

}  // namespace

// The buffer is reserved once, so inserts that fit never reallocate; the destructor frees only the
// compressor and leaves the descriptor open.
ZipWriter::ZipWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

ZipWriter::~ZipWriter() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

// Raw deflate at level 6 with one compressor for the whole package: a page's markup is small, and a fresh
// compressor state for each part would cost more than compressing it.
bool ZipWriter::Deflate(std::string_view data, std::string* out) {
  // Allocated on first use, so a package of only streamed or stored entries never creates one.
  if (compressor_ == nullptr) compressor_ = libdeflate_alloc_compressor(6);
  if (compressor_ == nullptr) return false;
  // Sized to libdeflate's bound so the output always has room, then shrunk to the bytes actually
  // produced.
  out->resize(libdeflate_deflate_compress_bound(compressor_, data.size()));
  const size_t size = libdeflate_deflate_compress(compressor_, data.data(), data.size(), out->data(), out->size());
  out->resize(size);
  return size > 0;
}

// Keeps only the first message and errno; later failures return false without overwriting them.
bool ZipWriter::Fail(const std::string& what, int err) {
  if (error_.empty()) {
    error_ = err != 0 ? what + ": " + strerror(err) : what;
    errorNumber_ = err;
  }
  return false;
}

// Loops over short writes and retries on EINTR; a write that returns zero bytes is reported as
// ENOSPC.
bool ZipWriter::WriteFully(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write the package", n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ZipWriter::Flush() {
  if (!WriteFully(buffer_.data(), buffer_.size())) return false;
  buffer_.clear();
  return true;
}

// Flushes the buffer first when a block would not fit. A block smaller than the buffer is
// therefore never split between file and buffer, which EndEntry relies on to find a header in one
// place. With 200 KiB buffered, a 100 KiB block flushes those 200 KiB and is then buffered; a 300
// KiB block flushes them and is written directly.
bool ZipWriter::Put(const void* data, size_t size) {
  if (!error_.empty()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferSize) {
    if (!Flush()) return false;
    if (size >= kBufferSize) {
      // Large blocks go straight to the file; copying them through the buffer buys nothing.
      if (!WriteFully(bytes, size)) return false;
      offset_ += size;
      return true;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  offset_ += size;
  return true;
}

// Patches bytes at an absolute offset with pwrite, which leaves the file position used by write
// where it was.
bool ZipWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!Flush()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write the package", n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

// Flushing first makes buffered bytes readable from the file.
bool ZipWriter::ReadBack(uint64_t offset, uint8_t* out, size_t size) {
  if (!error_.empty() || !Flush()) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot read the package back", n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string_view ZipWriter::NameOf(size_t index) const {
  const StoredEntry& e = entries_[index];
  return std::string_view(names_).substr(e.nameOffset, e.nameLength);
}

// Rebuilds the full record from the compact one; a header at 1000 with a 20-byte name gives data
// at 1050.
ZipEntryInfo ZipWriter::Entry(size_t index) const {
  const StoredEntry& e = entries_[index];
  ZipEntryInfo info;
  info.name = std::string(NameOf(index));
  info.headerOffset = e.headerOffset;
  info.dataOffset = e.headerOffset + 30 + e.nameLength;  // local headers carry no extra field
  info.storedSize = e.storedSize;
  info.size = e.size;
  info.crc = e.crc;
  info.method = e.method;
  return info;
}

// Linear probing from the name's hash. Because the table is kept at most half full, a probe always
// reaches an empty slot and stops.
size_t ZipWriter::FindIndex(std::string_view name) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t index = slots_[slot] - 1;
    if (NameOf(index) == name) return index;
  }
  return kNone;
}

std::optional<ZipEntryInfo> ZipWriter::FindEntry(const std::string& name) const {
  const size_t index = FindIndex(name);
  if (index == kNone) return std::nullopt;
  return Entry(index);
}

// A slot holds the entry's 1-based position, so 0 can mark it empty; the new entry's value is
// therefore entries_.size().
void ZipWriter::Remember(const ZipEntryInfo& e) {
  entries_.push_back({e.headerOffset, names_.size(), static_cast<uint32_t>(e.storedSize), static_cast<uint32_t>(e.size),
                      e.crc, static_cast<uint16_t>(e.name.size()), e.method});
  names_ += e.name;
  // Kept at most half full, so a probe ends soon.
  if (entries_.size() * 2 > slots_.size()) {
    // Growth rebuilds the whole table, the new entry included, hence the early return. The table
    // starts at 64 slots with the first entry and doubles when the 33rd entry makes 66 > 64.
    std::vector<uint32_t> grown(std::max<size_t>(64, slots_.size() * 2), 0);
    slots_.swap(grown);
    for (size_t index = 0; index < entries_.size(); ++index) {
      size_t slot = std::hash<std::string_view>{}(NameOf(index)) & (slots_.size() - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = static_cast<uint32_t>(index + 1);
    }
    return;
  }
  const size_t mask = slots_.size() - 1;
  size_t slot = std::hash<std::string_view>{}(e.name) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<uint32_t>(entries_.size());
}

bool ZipWriter::WriteLocalHeader(const ZipEntryInfo& e) {
  std::vector<uint8_t> header = LocalHeader(e);
  return Put(header.data(), header.size());
}

bool ZipWriter::AddEntry(const std::string& name, std::string_view data, bool deflate) {
  if (!error_.empty()) return false;
  // Names are limited to 65 535 bytes by the 16-bit length field.
  if (inEntry_ || finished_ || name.empty() || name.size() > 0xFFFF) return Fail("zip entry out of order: " + name, 0);
  // The >= refuses 0xFFFFFFFF itself, the ZIP64 marker value.
  if (data.size() >= kMax32) return Fail("part too large for the package: " + name, EFBIG);
  ZipEntryInfo e;
  e.name = name;
  e.size = data.size();
  e.crc = libdeflate_crc32(0, data.data(), data.size());
  std::string packed;
  // Stored data is written from where it lies: an image part is megabytes.
  std::string_view stored = data;
  // Deflated only when that actually shrinks the data. Markup usually shrinks; an already
  // compressed image may not and is then stored, as is anything when no compressor can be made.
  if (deflate && Deflate(data, &packed) && packed.size() < data.size()) {
    e.method = 8;
    stored = packed;
  } else {
    e.method = 0;
  }
  e.storedSize = stored.size();
  // headerOffset is taken before the header goes out, and dataOffset after it.
  e.headerOffset = offset_;
  if (!WriteLocalHeader(e)) return false;
  e.dataOffset = offset_;
  if (!Put(stored.data(), stored.size())) return false;
  Remember(e);
  return true;
}

bool ZipWriter::BeginEntry(const std::string& name) {
  if (!error_.empty()) return false;
  if (inEntry_ || finished_ || name.empty() || name.size() > 0xFFFF) return Fail("zip entry out of order: " + name, 0);
  // Streamed entries are always stored (method 0), so the stored size equals the byte count summed
  // in Write.
  current_ = ZipEntryInfo{};
  current_.name = name;
  current_.headerOffset = offset_;
  currentCrc_ = 0;
  // Placeholder CRC and sizes; EndEntry patches them in place.
  if (!WriteLocalHeader(current_)) return false;
  current_.dataOffset = offset_;
  inEntry_ = true;
  return true;
}

bool ZipWriter::Write(const uint8_t* data, size_t size) {
  if (!error_.empty()) return false;
  if (!inEntry_) return Fail("zip write outside an entry", 0);
  if (current_.size + size >= kMax32) return Fail("part too large for the package: " + current_.name, EFBIG);
  // libdeflate's CRC-32, the zip one, is several times zlib's speed; every byte of a passed-through image
  // goes through it.
  currentCrc_ = libdeflate_crc32(currentCrc_, data, size);
  current_.size += size;
  return Put(data, size);
}

bool ZipWriter::EndEntry() {
  if (!error_.empty()) return false;
  if (!inEntry_) return Fail("zip entry end without a start", 0);
  inEntry_ = false;
  current_.crc = currentCrc_;
  current_.storedSize = current_.size;
  current_.method = 0;
  uint8_t fields[12];
  for (int i = 0; i < 4; ++i) {
    fields[i] = static_cast<uint8_t>(current_.crc >> (8 * i));
    fields[4 + i] = static_cast<uint8_t>(current_.storedSize >> (8 * i));
    fields[8 + i] = static_cast<uint8_t>(current_.size >> (8 * i));
  }
  // The CRC and both sizes sit at offset 14 of the local header.
  if (current_.headerOffset + 30 <= offset_ - buffer_.size()) {
    if (!WriteAt(current_.headerOffset + 14, fields, sizeof fields)) return false;
  } else {
    // The header is still in the buffer.
    size_t at = static_cast<size_t>(current_.headerOffset + 14 - (offset_ - buffer_.size()));
    memcpy(buffer_.data() + at, fields, sizeof fields);
  }
  Remember(current_);
  current_ = ZipEntryInfo{};
  return true;
}

// Each central-directory record repeats the local header's fields and adds the header offset. Only
// an offset of 4 GiB or more needs ZIP64, carried in a 12-byte extra field (2-byte tag, 2-byte
// length, 8-byte offset).
bool ZipWriter::Finish() {
  if (!error_.empty()) return false;
  if (inEntry_ || finished_) return Fail("zip finished out of order", 0);
  finished_ = true;
  const uint64_t cdStart = offset_;
  for (size_t index = 0; index < entries_.size(); ++index) {
    const StoredEntry& e = entries_[index];
    const std::string_view name = NameOf(index);
    const bool bigOffset = e.headerOffset >= kMax32;
    std::vector<uint8_t> h;
    Put32(h, 0x02014b50);
    Put16(h, bigOffset ? 45 : 20);  // made by: MS-DOS attributes, version 2.0 (4.5 for ZIP64)
    Put16(h, bigOffset ? 45 : 20);
    Put16(h, 0);
    Put16(h, e.method);
    Put16(h, kDosTime);
    Put16(h, kDosDate);
    Put32(h, e.crc);
    Put32(h, static_cast<uint32_t>(e.storedSize));
    Put32(h, static_cast<uint32_t>(e.size));
    Put16(h, e.nameLength);
    Put16(h, bigOffset ? 12 : 0);
    Put16(h, 0);  // comment
    Put16(h, 0);  // disk
    Put16(h, 0);  // internal attributes
    Put32(h, 0);  // external attributes
    Put32(h, bigOffset ? kMax32 : static_cast<uint32_t>(e.headerOffset));
    h.insert(h.end(), name.begin(), name.end());
    if (bigOffset) {
      Put16(h, 0x0001);  // ZIP64 extended information: only the offset overflows
      Put16(h, 8);
      Put64(h, e.headerOffset);
    }
    if (!Put(h.data(), h.size())) return false;
  }
  const uint64_t cdSize = offset_ - cdStart;
  const uint64_t count = entries_.size();
  std::vector<uint8_t> end;
  // ZIP64 end records are added when the count, directory start or directory size reaches the 16-
  // or 32-bit marker value. For example, 70 000 entries put 0xFFFF in the classic count fields and
  // the true count in the ZIP64 record.
  if (count >= 0xFFFF || cdStart >= kMax32 || cdSize >= kMax32) {
    const uint64_t zip64End = offset_;
    Put32(end, 0x06064b50);
    // Size of the 56-byte ZIP64 end record after its first 12 bytes.
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, cdSize);
    Put64(end, cdStart);
    // The locator points back to the ZIP64 end record at zip64End and declares one disk.
    Put32(end, 0x07064b50);
    Put32(end, 0);
    Put64(end, zip64End);
    Put32(end, 1);
  }
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
  Put16(end, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
  Put32(end, cdSize >= kMax32 ? kMax32 : static_cast<uint32_t>(cdSize));
  Put32(end, cdStart >= kMax32 ? kMax32 : static_cast<uint32_t>(cdStart));
  Put16(end, 0);
  if (!Put(end.data(), end.size())) return false;
  // The final flush puts the end records on disk; until then they may still sit in the buffer.
  return Flush();
}

}  // namespace xps
