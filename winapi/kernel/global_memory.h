#pragma once
// Movable global memory. A handle names a block; its bytes are reachable only between GlobalLock and
// GlobalUnlock. Every block is movable whatever the flags say (the handle is never the data pointer), which
// is what callers of GMEM_MOVEABLE rely on and harmless for GMEM_FIXED callers that lock before use.
// Thread-safe. Failures set the last error and return null/0.
#include "platform_types/win_types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of `bytes` bytes, zero-filled with GMEM_ZEROINIT (otherwise its content is unspecified). Null with
// ERROR_NOT_ENOUGH_MEMORY when it cannot be allocated, ERROR_INVALID_PARAMETER for unknown flags.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes, adding one to its lock count; null with ERROR_INVALID_HANDLE for a handle that is not a
// live block. A zero-sized block locks to null.
LPVOID GlobalLock(HGLOBAL mem);
// Drops one lock. TRUE while the block stays locked; FALSE with last error ERROR_SUCCESS when it is now
// unlocked, FALSE with ERROR_INVALID_HANDLE when the handle is not a live block.
BOOL GlobalUnlock(HGLOBAL mem);
// Releases the block. Null on success; the handle itself (with ERROR_INVALID_HANDLE) when it is not a live
// block. A null handle is ignored.
HGLOBAL GlobalFree(HGLOBAL mem);
// Bytes in the block, 0 (ERROR_INVALID_HANDLE) for a handle that is not a live block.
SIZE_T GlobalSize(HGLOBAL mem);

namespace kernel {
// Blocks allocated and not yet freed, process-wide. Tests read it to check who releases what.
int LiveGlobalBlockCount();
}  // namespace kernel
