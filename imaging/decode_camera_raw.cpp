// Camera raw images through LibRaw, processed with its dcraw-compatible defaults (daylight white balance,
// AHD interpolation, sRGB, BT.709 gamma) to 8-bit RGB, stored as a 24-bit DIB.
//
// This decoder is the last one detection tries, so it sees every file nothing else accepted. Only files that
// open the way raw files do (a TIFF header, or one of the raw containers' own signatures) reach LibRaw; the
// rest are refused without work, so a damaged file fails fast.
//
// LibRaw parses the containers and maker notes of hundreds of camera models, and a crafted file can reach
// memory faults in those parsers (a fortified string copy in its Hasselblad model parser aborts the process).
// So LibRaw runs in a child process: a crash, a runaway loop or a wild write there costs this one page, never
// the run or the documents it is writing. The child leaves the processed picture in a memory file that this
// process maps and checks before taking a single pixel from it.
#include <fcntl.h>
#include <libraw/libraw.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "imaging/decoders.h"

namespace imaging {

namespace {

bool StartsWith(const uint8_t* data, size_t size, size_t offset, std::string_view magic) {
  return size >= offset + magic.size() && std::memcmp(data + offset, magic.data(), magic.size()) == 0;
}

bool LooksLikeCameraRaw(const uint8_t* data, size_t size) {
  if (size < 16) return false;
  const bool tiffLittle = data[0] == 'I' && data[1] == 'I';  // TIFF, CR2, NEF, DNG, ARW, ORF ("IIRO"), RW2 ("IIU")
  const bool tiffBig = data[0] == 'M' && data[1] == 'M';     // TIFF big-endian, ORF ("MMOR")
  return tiffLittle || tiffBig || StartsWith(data, size, 6, "HEAPCCDR") ||  // Canon CRW
         StartsWith(data, size, 0, "FUJIFILM") ||                           // Fujifilm RAF
         StartsWith(data, size, 0, std::string_view("\0MRM", 4)) ||  // Minolta MRW
         StartsWith(data, size, 0, "FOVb") ||                               // Sigma X3F
         StartsWith(data, size, 0, "ARRI") ||                               // ARRI
         StartsWith(data, size, 4, "ftypcrx");                              // Canon CR3
}

struct ImageReleaser {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// What the child leaves at the start of the memory file, followed by the rows of 8-bit samples.
struct ProcessedHeader {
  uint32_t width;
  uint32_t height;
  uint32_t colors;  // 1 (grey) or 3 (red, green, blue)
};

// Processor time one raw file may take: far more than the largest camera's file needs, little enough that a
// parser caught in a loop does not hold the run for long.
constexpr rlim_t kChildSeconds = 60;

// LibRaw reports damaged data on standard error by default; the caller reports the failed page instead.
void IgnoreDataError(void*, const char*, const int) {}

// Runs in the child. True when the memory file holds a whole processed picture.
bool ProcessInChild(const uint8_t* data, size_t size, int memoryFile) {
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
  if (!raw) return false;
  raw->set_dataerror_handler(IgnoreDataError, nullptr);
  raw->imgdata.params.output_bps = 8;
  raw->imgdata.params.max_raw_memory_mb = static_cast<unsigned>((2 * kMaxFrameBytes) >> 20);
  // LibRaw reads the buffer only; the cast is its interface's, not a write.
  if (raw->open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return false;
  if (!CheckFrameSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height, 24)) return false;
  if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return false;
  int error = 0;
  std::unique_ptr<libraw_processed_image_t, ImageReleaser> image(raw->dcraw_make_mem_image(&error));
  if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8) return false;
  if (image->colors != 3 && image->colors != 1) return false;
  if (!CheckFrameSize(image->width, image->height, 24)) return false;
  const size_t bytes = static_cast<size_t>(image->width) * image->height * image->colors;
  if (image->data_size < bytes) return false;
  const ProcessedHeader header{image->width, image->height, static_cast<uint32_t>(image->colors)};
  const auto write = [memoryFile](const void* from, size_t count, off_t at) {
    const auto* bytesFrom = static_cast<const uint8_t*>(from);
    while (count > 0) {
      const ssize_t written = pwrite(memoryFile, bytesFrom, count, at);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytesFrom += written;
      count -= static_cast<size_t>(written);
      at += written;
    }
    return true;
  };
  return write(&header, sizeof header, 0) && write(image->data, bytes, sizeof header);
}

[[noreturn]] void RunChild(const uint8_t* data, size_t size, int memoryFile) {
  // A mapped input cut short under the run, or the user's interrupt, ends the child; the page then fails.
  for (int signal : {SIGBUS, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
  // What LibRaw or the C library say on the way down is not for the user: the page's own line tells them.
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere >= 0) {
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
  }
  const rlimit cpu{kChildSeconds, kChildSeconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  // _exit: the parent's buffered output and exit handlers are the parent's alone.
  _exit(ProcessInChild(data, size, memoryFile) ? 0 : 1);
}

class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("tessaly-camera-raw", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Mapping {
 public:
  Mapping(int fd, size_t size) : size_(size) {
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) data_ = static_cast<const uint8_t*>(at);
  }
  ~Mapping() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_;
};

bool ProcessedByChild(const uint8_t* data, size_t size, int memoryFile) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunChild(data, size, memoryFile);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DecodeCameraRaw(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || !LooksLikeCameraRaw(data, size)) return false;
  MemoryFile memoryFile;
  if (memoryFile.fd() < 0 || !ProcessedByChild(data, size, memoryFile.fd())) return false;

  // The child is not trusted: its header is checked against the memory file's real size.
  struct stat written {};
  if (fstat(memoryFile.fd(), &written) != 0 || written.st_size < static_cast<off_t>(sizeof(ProcessedHeader))) {
    return false;
  }
  const auto fileSize = static_cast<size_t>(written.st_size);
  const Mapping mapping(memoryFile.fd(), fileSize);
  if (mapping.data() == nullptr) return false;
  ProcessedHeader header{};
  std::memcpy(&header, mapping.data(), sizeof header);
  if (header.colors != 1 && header.colors != 3) return false;
  if (!CheckFrameSize(header.width, header.height, 24)) return false;
  const size_t rowBytes = static_cast<size_t>(header.width) * header.colors;
  if (fileSize - sizeof header < rowBytes * header.height) return false;

  Dib dib;
  if (!AllocateDib(dib, header.width, header.height, 24)) return false;
  const uint8_t* pixels = mapping.data() + sizeof header;
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * rowBytes;
    uint8_t* dst = dib.TopRow(y);
    for (int x = 0; x < dib.Width(); ++x, src += header.colors, dst += 3) {
      const uint8_t r = src[0];
      const uint8_t g = header.colors == 3 ? src[1] : src[0];
      const uint8_t b = header.colors == 3 ? src[2] : src[0];
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
    }
  }
  // Raw files carry no print resolution: the frame count and resolutions stay as they were.
  static_cast<void>(info);
  out = std::move(dib);
  return true;
}

}  // namespace imaging
