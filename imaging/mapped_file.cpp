#include "imaging/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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

// The mappings a SIGBUS may come from, where a signal handler can read them without a lock. A file cut short
// by another program while it is mapped makes every read past its new end raise SIGBUS; the handler puts
// zero pages over the rest of that mapping and marks it cut, so the read goes on with zeros and the image
// source, which asks after every load and draw, fails that page instead of the process dying.
struct GuardSlot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> cut{false};
};
constexpr size_t kGuardSlots = 64;
GuardSlot g_guards[kGuardSlots];
struct sigaction g_previousBusAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (GuardSlot& slot : g_guards) {
    const uintptr_t begin = slot.begin.load();
    const size_t size = slot.size.load();
    if (begin == 0 || address < begin || address - begin >= size) continue;
    const uintptr_t from = address / page * page;
    const uintptr_t end = (begin + size + page - 1) / page * page;
    if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.cut.store(true);
      return;
    }
  }
  // Not one of ours: whoever handled SIGBUS before handles it, or it ends the process as it would have.
  if ((g_previousBusAction.sa_flags & SA_SIGINFO) != 0 && g_previousBusAction.sa_sigaction != nullptr) {
    g_previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN &&
      g_previousBusAction.sa_handler != nullptr) {
    g_previousBusAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &fallback, nullptr);  // the faulting read runs again and ends the process
}

void InstallBusGuard() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
  }();
  (void)installed;
}

// A free slot for the mapping, or null when all are taken (the file is then read rather than mapped).
GuardSlot* Guard(const void* begin, size_t size) {
  InstallBusGuard();
  for (GuardSlot& slot : g_guards) {
    bool free = false;
    if (!slot.taken.compare_exchange_strong(free, true)) continue;
    slot.cut.store(false);
    slot.size.store(size);
    slot.begin.store(reinterpret_cast<uintptr_t>(begin));
    return &slot;
  }
  return nullptr;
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
  // A file smaller than one step never holds much memory, and its pages go when it is unmapped: forgetting
  // them would only cost a flush of the address space's translations, several times over for every page.
  if (it->second < kForgetStep) return;
  // Only whole pages inside the range: a page shared with bytes outside it may still be wanted.
  const uintptr_t first = (from + page - 1) / page * page;
  const uintptr_t last = (from + size) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Cut() const { return guard_ != nullptr && static_cast<const GuardSlot*>(guard_)->cut.load(); }

void MappedFile::Close() {
  if (mapped_) {
    std::lock_guard<std::mutex> lock(MappingsMutex());
    Mappings().erase(reinterpret_cast<uintptr_t>(data_));
    // The handler forgets the range before it is unmapped, so it never answers for memory mapped there later.
    auto* slot = static_cast<GuardSlot*>(guard_);
    slot->begin.store(0);
    slot->size.store(0);
    slot->taken.store(false);
    guard_ = nullptr;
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
  GuardSlot* guard = map != MAP_FAILED ? Guard(map, size) : nullptr;
  if (map != MAP_FAILED && guard == nullptr) munmap(map, size);
  if (guard != nullptr) {
    data_ = static_cast<const uint8_t*>(map);
    mapped_ = true;
    guard_ = guard;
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
