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
//
// LibRaw and what it brings (an OpenMP runtime, a colour engine) are loaded the first time a file gets this
// far, through LibRaw's C interface, so that the runs that never meet a camera raw file do not map and
// relocate them at start-up. The parent loads it before the child is made, so the child never runs the
// dynamic loader under locks that another thread of the parent may have held when it was forked.
#include <dlfcn.h>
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
#include <mutex>
#include <string_view>

#include "imaging/decoders.h"
#include "options/shared_library.h"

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

// The library is looked up by the interface version the program was built against, whose structures it uses.
#define TESSALY_STRINGIFY_VERSION(n) #n
#define TESSALY_LIBRAW_NAME(n) "libraw.so." TESSALY_STRINGIFY_VERSION(n)
constexpr const char* kLibRawName = TESSALY_LIBRAW_NAME(LIBRAW_SHLIB_CURRENT);

struct LibRawCalls {
  decltype(&libraw_init) init = nullptr;
  decltype(&libraw_set_dataerror_handler) setDataErrorHandler = nullptr;
  decltype(&libraw_open_buffer) openBuffer = nullptr;
  decltype(&libraw_unpack) unpack = nullptr;
  decltype(&libraw_dcraw_process) process = nullptr;
  decltype(&libraw_dcraw_make_mem_image) makeMemImage = nullptr;
  decltype(&libraw_dcraw_clear_mem) clearMem = nullptr;
  decltype(&libraw_close) close = nullptr;
  bool loaded = false;
};

// Loaded once and kept for the life of the process; nullptr when the library is missing.
const LibRawCalls* LoadLibRaw() {
  static LibRawCalls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(kLibRawName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    LibRawCalls& c = calls;
    c.loaded = options::ResolveSymbol(library, "libraw_init", c.init) &&
               options::ResolveSymbol(library, "libraw_set_dataerror_handler", c.setDataErrorHandler) &&
               options::ResolveSymbol(library, "libraw_open_buffer", c.openBuffer) &&
               options::ResolveSymbol(library, "libraw_unpack", c.unpack) &&
               options::ResolveSymbol(library, "libraw_dcraw_process", c.process) &&
               options::ResolveSymbol(library, "libraw_dcraw_make_mem_image", c.makeMemImage) &&
               options::ResolveSymbol(library, "libraw_dcraw_clear_mem", c.clearMem) &&
               options::ResolveSymbol(library, "libraw_close", c.close);
  });
  return calls.loaded ? &calls : nullptr;
}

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
bool ProcessInChild(const LibRawCalls& libRaw, const uint8_t* data, size_t size, int memoryFile) {
  const auto closer = [&libRaw](libraw_data_t* opened) { libRaw.close(opened); };
  std::unique_ptr<libraw_data_t, decltype(closer)> raw(libRaw.init(LIBRAW_OPTIONS_NONE), closer);
  if (!raw) return false;
  libRaw.setDataErrorHandler(raw.get(), IgnoreDataError, nullptr);
  raw->params.output_bps = 8;
  raw->params.max_raw_memory_mb = static_cast<unsigned>((2 * kMaxFrameBytes) >> 20);
  // LibRaw reads the buffer only; the cast is its interface's, not a write.
  if (libRaw.openBuffer(raw.get(), const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return false;
  if (!CheckFrameSize(raw->sizes.width, raw->sizes.height, 24)) return false;
  if (libRaw.unpack(raw.get()) != LIBRAW_SUCCESS || libRaw.process(raw.get()) != LIBRAW_SUCCESS) return false;
  int error = 0;
  const auto releaser = [&libRaw](libraw_processed_image_t* made) { libRaw.clearMem(made); };
  std::unique_ptr<libraw_processed_image_t, decltype(releaser)> image(libRaw.makeMemImage(raw.get(), &error),
                                                                      releaser);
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

[[noreturn]] void RunChild(const LibRawCalls& libRaw, const uint8_t* data, size_t size, int memoryFile) {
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
  _exit(ProcessInChild(libRaw, data, size, memoryFile) ? 0 : 1);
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

bool ProcessedByChild(const LibRawCalls& libRaw, const uint8_t* data, size_t size, int memoryFile) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunChild(libRaw, data, size, memoryFile);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool DecodeCameraRaw(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || !LooksLikeCameraRaw(data, size)) return false;
  const LibRawCalls* libRaw = LoadLibRaw();
  if (libRaw == nullptr) return false;
  MemoryFile memoryFile;
  if (memoryFile.fd() < 0 || !ProcessedByChild(*libRaw, data, size, memoryFile.fd())) return false;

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
