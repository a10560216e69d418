/*
 * Keeps global memory blocks as heap Block records whose address is the handle, registered in a
 * mutex-guarded set so that every call first checks the handle is live. GlobalAlloc builds and
 * registers a block, GlobalLock and GlobalUnlock count locks over its byte buffer, and GlobalFree
 * unregisters and deletes it whatever its lock count.
 */
#include "winapi/kernel/global_memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "winapi/kernel/last_error.h"

namespace {

// 2^40 bytes (1 TiB), the largest request accepted.
constexpr SIZE_T kMaxBlockBytes = SIZE_T{1} << 40;

struct Block {
  std::unique_ptr<BYTE[]> data;
  SIZE_T size = 0;
  // Count of outstanding GlobalLock calls; it never goes below zero.
  int locks = 0;
};

// Live handles are remembered so that a stale or foreign handle is refused instead of dereferenced.
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<Block*>& LiveBlocks() {
  static auto* live = new std::unordered_set<Block*>;  // never destroyed: blocks may outlive static teardown
  return *live;
}

Block* FindLive(HGLOBAL mem) {
  auto* block = static_cast<Block*>(mem);
  return LiveBlocks().count(block) ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Only GMEM_MOVEABLE and GMEM_ZEROINIT are known bits; GMEM_FIXED is zero, so GPTR and GHND both
  // pass.
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // No machine has this much; refusing it up front keeps absurd sizes (from a corrupt header, say) from
  // reaching the allocator at all.
  if (bytes > kMaxBlockBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Held by unique_ptr until it is registered, so every early failure return frees it.
  auto block = std::unique_ptr<Block>(new (std::nothrow) Block);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte block keeps no buffer, and GlobalLock later returns null for it.
  if (bytes > 0) {
    block->data.reset(new (std::nothrow) BYTE[bytes]);
    if (!block->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(block->data.get(), 0, bytes);
  }
  block->size = bytes;
  std::lock_guard lock(Mutex());
  LiveBlocks().insert(block.get());
  return block.release();
}

LPVOID GlobalLock(HGLOBAL mem) {
  std::lock_guard lock(Mutex());
  Block* block = FindLive(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!block->data) return nullptr;
  ++block->locks;
  return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard lock(Mutex());
  Block* block = FindLive(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Unlocking an unlocked block leaves the count at zero; e.g. after two locks, unlocking gives
  // TRUE, then FALSE, then FALSE again.
  if (block->locks > 0) --block->locks;
  if (block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  std::lock_guard lock(Mutex());
  Block* block = FindLive(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  LiveBlocks().erase(block);
  delete block;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  std::lock_guard lock(Mutex());
  Block* block = FindLive(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

namespace kernel {
int LiveGlobalBlockCount() {
  std::lock_guard lock(Mutex());
  return static_cast<int>(LiveBlocks().size());
}
}  // namespace kernel
