#pragma once
// Memory for decoded pages and the buffers made from them: megabytes each, written once and dropped after
// the page. A fresh block of that size costs a page fault for every 4 KiB the first time it is written, which
// on a decoded page was about as much time as decoding and compressing it. Blocks of a mebibyte or more are
// therefore mapped from the kernel directly, aligned to 2 MiB and marked for transparent huge pages, so the
// kernel fills them in a few faults; smaller blocks come from the heap. Under the address sanitizer every
// block comes from the heap, so its checks keep covering pixel rows.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace imaging {

namespace pixel_memory_detail {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedFrom = size_t{1} << 20;

inline bool Mapped(size_t bytes) { return !kHeapOnly && bytes >= kMappedFrom; }

inline size_t MappedLength(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace pixel_memory_detail

// Throws std::bad_alloc when there is no memory. The block's bytes are unspecified.
inline void* AllocatePixelMemory(size_t bytes) {
  using pixel_memory_detail::kHugePage;
  if (!pixel_memory_detail::Mapped(bytes)) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = pixel_memory_detail::MappedLength(bytes);
  // One huge page more than needed, so an aligned start lies inside; the ends beyond it are given back.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto rawStart = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (rawStart + kHugePage - 1) / kHugePage * kHugePage;
  const size_t head = start - rawStart;
  if (head > 0) munmap(raw, head);
  if (kHugePage - head > 0) munmap(reinterpret_cast<void*>(start + length), kHugePage - head);
  // Advice only: without huge pages the block still works, a small page at a time.
  madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

// bytes is the size the block was allocated with.
inline void FreePixelMemory(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!pixel_memory_detail::Mapped(bytes)) {
    std::free(block);
    return;
  }
  munmap(block, pixel_memory_detail::MappedLength(bytes));
}

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePixelMemory(count * sizeof(T)));
  }
  void deallocate(T* block, size_t count) { FreePixelMemory(block, count * sizeof(T)); }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

using PixelBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;

// The same memory for buffers that are always written before they are read: growing one leaves the new
// bytes as they come instead of zeroing them first.
template <typename T>
struct UnzeroedPixelAllocator : PixelAllocator<T> {
  template <typename U>
  struct rebind {
    using other = UnzeroedPixelAllocator<U>;
  };
  UnzeroedPixelAllocator() = default;
  template <typename U>
  UnzeroedPixelAllocator(const UnzeroedPixelAllocator<U>&) {}  // NOLINT: converting, as allocators are
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using UnzeroedBytes = std::vector<uint8_t, UnzeroedPixelAllocator<uint8_t>>;

}  // namespace imaging
