#include "imaging/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

MappedFile::~MappedFile() { Close(); }

void MappedFile::Close() {
  if (mapped_) munmap(const_cast<uint8_t*>(data_), size_);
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
