#pragma once
// A streaming zip writer for OPC packages. Entries are written one after the other, each with its CRC and
// sizes in the local header (never a data descriptor, never pieces, no directory entries), with fixed
// timestamps so equal input gives equal bytes. The archive switches to ZIP64 records when it grows past
// 4 GiB or 65 535 entries; a single entry is limited to 4 GiB.
//
// The writer borrows a file descriptor opened for reading and writing at offset 0; it writes through a
// buffer and patches the local header of a streamed entry in place. After any failure every call returns
// false and Error() says what failed; the file's contents are then unspecified.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xps/byte_sink.h"

struct libdeflate_compressor;

namespace xps {

struct ZipEntryInfo {
  std::string name;
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;
  uint64_t storedSize = 0;  // bytes in the archive
  uint64_t size = 0;        // bytes uncompressed
  uint32_t crc = 0;
  uint16_t method = 0;      // 0 stored, 8 deflated
};

class ZipWriter : public ByteSink {
public:
  explicit ZipWriter(int fd);
  ~ZipWriter() override;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A whole entry at once; deflated when `deflate` (raw deflate, fastest level that still shrinks markup well).
  bool AddEntry(const std::string& name, std::string_view data, bool deflate);

  // A stored entry whose bytes arrive through Write (this object is the ByteSink) between Begin and End.
  bool BeginEntry(const std::string& name);
  bool Write(const uint8_t* data, size_t size) override;
  bool EndEntry();

  // Writes the central directory and end records and flushes. No entry may be added afterwards.
  bool Finish();

  // Reads back `size` bytes of the archive at `offset` (flushing first), for comparing stored entries.
  bool ReadBack(uint64_t offset, uint8_t* out, size_t size);

  size_t EntryCount() const { return entries_.size(); }
  ZipEntryInfo Entry(size_t index) const;
  bool HasEntry(const std::string& name) const { return FindIndex(name) != kNone; }
  // The entry of that name, if there is one.
  std::optional<ZipEntryInfo> FindEntry(const std::string& name) const;
  uint64_t BytesWritten() const { return offset_; }
  const std::string& Error() const { return error_; }
  // The errno behind the first failure, 0 when it had none.
  int ErrorNumber() const { return errorNumber_; }

private:
  bool Deflate(std::string_view data, std::string* out);
  bool Put(const void* data, size_t size);
  bool WriteFully(const uint8_t* data, size_t size);
  bool Flush();
  bool Fail(const std::string& what, int err);
  bool WriteLocalHeader(const ZipEntryInfo& e);
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Keeps what the central directory and FindEntry need of a finished entry.
  void Remember(const ZipEntryInfo& e);
  static constexpr size_t kNone = ~size_t{0};
  size_t FindIndex(std::string_view name) const;
  std::string_view NameOf(size_t index) const;

  int fd_;
  uint64_t offset_ = 0;  // logical end of the archive, including the buffer
  std::vector<uint8_t> buffer_;
  // A document of a hundred thousand pages has some three hundred thousand entries, so each is kept in a few
  // dozen bytes: its numbers, its name in one shared block, and its place in an open-addressed name index.
  struct StoredEntry {
    uint64_t headerOffset;
    uint64_t nameOffset;  // in names_
    uint32_t storedSize;  // every entry stays below 4 GiB
    uint32_t size;
    uint32_t crc;
    uint16_t nameLength;
    uint16_t method;
  };
  std::vector<StoredEntry> entries_;
  std::string names_;
  std::vector<uint32_t> slots_;  // 1 + index into entries_, or 0 for an empty slot; size a power of two
  bool inEntry_ = false;
  bool finished_ = false;
  ZipEntryInfo current_;
  uint32_t currentCrc_ = 0;
  std::string error_;
  int errorNumber_ = 0;
  ::libdeflate_compressor* compressor_ = nullptr;
};

}  // namespace xps
