/*
 * Counts the page parts of a zip package by reading only its end-of-central-directory record and
 * its central directory, never a member's data. CountDocumentPages finds the end record in the
 * file's tail. When a field there is saturated it follows the Zip64 locator instead. It then reads
 * the whole directory and walks its headers, counting names that end in ".fpage". A short read, a
 * wrong signature or an entry running past the directory makes it return -1.
 */
#include "app/batch/document_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace batch {

namespace {

// Little-endian field readers; p[3] is widened before the shift so its high bit cannot overflow an
// int.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Fills into with exactly size bytes from offset, looping because pread may return fewer than
// asked. End of file (0) or an error gives false, and a size of 0 succeeds with an empty vector.
bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<unsigned char>& into) {
  into.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Closes the descriptor on every return path; a failed open leaves -1, which is skipped.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLongestComment = 65535;

}  // namespace

int CountDocumentPages(const std::string& path) {
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat status {};
  // A file shorter than one end record cannot hold a zip.
  if (file.fd < 0 || fstat(file.fd, &status) != 0 || status.st_size < static_cast<off_t>(kEndRecordSize)) return -1;
  const uint64_t size = static_cast<uint64_t>(status.st_size);

  // The end record sits in the last 22 bytes plus at most a comment's length.
  const uint64_t tailSize = std::min<uint64_t>(size, kEndRecordSize + kLongestComment);
  std::vector<unsigned char> tail;
  if (!ReadAt(file.fd, size - tailSize, tailSize, tail)) return -1;
  long endAt = -1;
  // Scans backwards from the last position where a whole 22-byte record fits, so the record
  // nearest the end wins.
  for (long i = static_cast<long>(tailSize - kEndRecordSize); i >= 0; --i) {
    if (Le32(&tail[static_cast<size_t>(i)]) == kEndOfDirectory) {
      endAt = i;
      break;
    }
  }
  if (endAt < 0) return -1;
  const unsigned char* end = &tail[static_cast<size_t>(endAt)];
  uint64_t entries = Le16(end + 10);
  uint64_t directorySize = Le32(end + 12);
  uint64_t directoryOffset = Le32(end + 16);
  // All-ones in any of these 16- or 32-bit fields means the real values live in the Zip64 end
  // record.
  if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    // Zip64: the locator just before the end record points at the 64-bit end record.
    const uint64_t endOffset = size - tailSize + static_cast<uint64_t>(endAt);
    std::vector<unsigned char> locator, end64;
    // The locator is the 20 bytes right before the end record, and its bytes 8..15 give the
    // absolute offset of the 56-byte Zip64 record. That record's fields at 32, 40 and 48 replace
    // the three values.
    if (endOffset < 20 || !ReadAt(file.fd, endOffset - 20, 20, locator) || Le32(locator.data()) != kZip64Locator ||
        !ReadAt(file.fd, Le64(locator.data() + 8), 56, end64) || Le32(end64.data()) != kZip64EndOfDirectory) {
      return -1;
    }
    entries = Le64(end64.data() + 32);
    directorySize = Le64(end64.data() + 40);
    directoryOffset = Le64(end64.data() + 48);
  }
  // Compared by subtraction so offset plus size cannot overflow: with size 1000 and offset 900, at
  // most 100 directory bytes are allowed.
  if (directoryOffset > size || directorySize > size - directoryOffset) return -1;
  std::vector<unsigned char> directory;
  if (!ReadAt(file.fd, directoryOffset, static_cast<size_t>(directorySize), directory)) return -1;

  static const char kPageSuffix[] = ".fpage";
  const size_t suffixLength = sizeof kPageSuffix - 1;
  int pages = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    // Each header is 46 fixed bytes followed by the name, the extra field and the comment, whose
    // lengths sit at offsets 28, 30 and 32.
    if (at + 46 > directory.size() || Le32(&directory[at]) != kDirectoryEntry) return -1;
    const size_t nameLength = Le16(&directory[at + 28]);
    const size_t extraLength = Le16(&directory[at + 30]);
    const size_t commentLength = Le16(&directory[at + 32]);
    if (at + 46 + nameLength > directory.size()) return -1;
    const char* name = reinterpret_cast<const char*>(&directory[at + 46]);
    // The name must be longer than the suffix, so a bare ".fpage" is not a page.
    if (nameLength > suffixLength && std::memcmp(name + nameLength - suffixLength, kPageSuffix, suffixLength) == 0) {
      ++pages;
    }
    at += 46 + nameLength + extraLength + commentLength;
  }
  return pages;
}

}  // namespace batch
