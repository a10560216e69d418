#include "imaging/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>

namespace imaging {

namespace {

// Data() of an empty file: a valid address with nothing behind it.
const uint8_t kEmpty[1] = {0};

bool ReadAll(int fd, size_t size, std::vector<uint8_t>& out) {
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Every live read-only file mapping of the process, by start address, so that a reader far down the line
// (the printer driver copying a passed-through image) can let go of pages it has read without knowing who
// mapped them.
std::mutex& MappingsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<uintptr_t, size_t>& Mappings() {
  static std::map<uintptr_t, size_t> mappings;
  return mappings;
}

}  // namespace

void ForgetMappedPages(const void* begin, size_t size) {
  if (begin == nullptr || size == 0) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(begin);
  std::lock_guard<std::mutex> lock(MappingsMutex());
  auto it = Mappings().upper_bound(from);
  if (it == Mappings().begin()) return;
  --it;
  if (from + size > it->first + it->second) return;  // not wholly inside one of our file mappings
  // Only whole pages inside the range: a page shared with bytes outside it may still be wanted.
  const uintptr_t first = (from + page - 1) / page * page;
  const uintptr_t last = (from + size) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

MappedFile::~MappedFile() { Close(); }

void MappedFile::Close() {
  if (mapped_) {
    std::lock_guard<std::mutex> lock(MappingsMutex());
    Mappings().erase(reinterpret_cast<uintptr_t>(data_));
    munmap(const_cast<uint8_t*>(data_), size_);
  }
  std::vector<uint8_t>().swap(fallback_);
  data_ = nullptr;
  size_ = 0;
  open_ = false;
  mapped_ = false;
}

bool MappedFile::Open(const char* path) {
  Close();
  if (path == nullptr) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    close(fd);
    data_ = kEmpty;
    open_ = true;
    return true;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map != MAP_FAILED) {
    data_ = static_cast<const uint8_t*>(map);
    mapped_ = true;
    std::lock_guard<std::mutex> lock(MappingsMutex());
    Mappings()[reinterpret_cast<uintptr_t>(map)] = size;
  } else if (ReadAll(fd, size, fallback_)) {
    data_ = fallback_.data();
  } else {
    close(fd);
    std::vector<uint8_t>().swap(fallback_);
    return false;
  }
  close(fd);
  size_ = size;
  open_ = true;
  return true;
}

}  // namespace imaging
