#pragma once
// A whole input file, mapped read-only into memory so decoders read it as one byte range and libraries that
// take memory (libtiff, libjpeg, libpng, LibRaw) seek for free.
//
// Open succeeds for any regular file that can be opened for reading; an empty file opens with Size() 0 and a
// valid, non-null Data() (decoders then refuse it). Open fails, leaving the object closed, when the file is
// missing, unreadable, or not a regular file (a directory, a FIFO, a device), so nothing ever blocks on a
// pipe. Where the file system cannot map a file, its bytes are read into memory instead.
//
// The mapping lives until Close, the next Open or destruction. A file cut short by someone else while it is
// mapped reads as zeros past its new end (instead of the fault that would end the process), and Cut() says
// so from then on: whatever was read from it since it was opened may be wrong.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Lets go of the whole pages of [begin, begin + size) when the range lies inside a live MappedFile mapping:
// they leave the process's resident memory and are read again from the file if touched again, with the same
// bytes. Anything else (memory that is not such a mapping, or a mapping smaller than kForgetStep) is left
// alone. For passes over big files.
void ForgetMappedPages(const void* begin, size_t size);

// Readers that walk a whole file forget it in steps of this many bytes, so a big file never becomes resident
// all at once.
constexpr size_t kForgetStep = size_t{8} << 20;

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool Open(const char* path);
  void Close();

  bool IsOpen() const { return open_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // True once a read found the file cut short under the mapping.
  bool Cut() const;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool open_ = false;
  bool mapped_ = false;             // data_ is an mmap region of size_ bytes
  void* guard_ = nullptr;           // the mapping's entry for the SIGBUS handler
  std::vector<uint8_t> fallback_;  // the bytes, when mapping was refused
};

}  // namespace imaging
