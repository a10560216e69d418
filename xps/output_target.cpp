#include "xps/output_target.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xps {
namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64EndLocator = 0x07064b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
// A directory this large would list about a million parts; such a file is not taken for a package.
constexpr uint64_t kMaxDirectorySize = 64ull << 20;

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool ReadAt(int fd, uint64_t offset, size_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A part name as OPC compares them (without regard to case), also when the part is stored in pieces.
bool NamesPart(std::string_view item, std::string_view part) {
  if (item.size() < part.size() || strncasecmp(item.data(), part.data(), part.size()) != 0) return false;
  return item.size() == part.size() || item[part.size()] == '/';
}

}  // namespace

bool IsXpsPackage(int fd, long long size) {
  if (size < static_cast<long long>(kEndRecordSize)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(size);
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndRecordSize + kMaxCommentSize));
  std::vector<uint8_t> bytes;
  if (!ReadAt(fd, fileSize - tail, tail, bytes)) return false;
  size_t end = tail - kEndRecordSize + 1;
  do {
    --end;
  } while (end > 0 && Le32(&bytes[end]) != kEndOfDirectory);
  if (Le32(&bytes[end]) != kEndOfDirectory) return false;
  const uint64_t endOffset = fileSize - tail + end;
  uint64_t directorySize = Le32(&bytes[end + 12]);
  uint64_t directoryOffset = Le32(&bytes[end + 16]);
  uint64_t entries = Le16(&bytes[end + 10]);
  if (directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF || entries == 0xFFFF) {
    std::vector<uint8_t> locator;
    if (endOffset < 20 || !ReadAt(fd, endOffset - 20, 20, locator) || Le32(locator.data()) != kZip64EndLocator) {
      return false;
    }
    std::vector<uint8_t> record;
    const uint64_t recordOffset = Le64(&locator[8]);
    if (recordOffset > fileSize || !ReadAt(fd, recordOffset, 56, record) || Le32(record.data()) != kZip64End) {
      return false;
    }
    entries = Le64(&record[32]);
    directorySize = Le64(&record[40]);
    directoryOffset = Le64(&record[48]);
  }
  if (directorySize > kMaxDirectorySize || directoryOffset > fileSize || directorySize > fileSize - directoryOffset) {
    return false;
  }
  std::vector<uint8_t> directory;
  if (!ReadAt(fd, directoryOffset, static_cast<size_t>(directorySize), directory)) return false;
  bool contentTypes = false;
  bool relationships = false;
  for (size_t at = 0; entries > 0 && at + 46 <= directory.size(); --entries) {
    if (Le32(&directory[at]) != kDirectoryEntry) return false;
    const size_t nameSize = Le16(&directory[at + 28]);
    const size_t next = at + 46 + nameSize + Le16(&directory[at + 30]) + Le16(&directory[at + 32]);
    if (at + 46 + nameSize > directory.size()) return false;
    const std::string_view name(reinterpret_cast<const char*>(&directory[at + 46]), nameSize);
    contentTypes = contentTypes || NamesPart(name, "[Content_Types].xml");
    relationships = relationships || NamesPart(name, "_rels/.rels");
    if (contentTypes && relationships) return true;
    at = next;
  }
  return false;
}

int WhyNotReplaceable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Nothing there, or a link to nothing: the package gets the name. Any other failure to look is a reason.
    return errno == ENOENT ? 0 : errno;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ENODEV;
  if (st.st_size == 0) return 0;
  // A link is judged by what it points to, which is what the user sees under the name. O_NONBLOCK: a file
  // swapped for a pipe since the look must not hang the run.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return errno;
  const bool package = IsXpsPackage(file, static_cast<long long>(st.st_size));
  close(file);
  return package ? 0 : EEXIST;
}

}  // namespace xps
