/*
 * Reads a printer information record of a given level in 8-byte aligned storage, retrying when the
 * record grew between the size query and the read.
 */
#include "printing/printer_info.h"

#include <cstddef>

#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"

namespace printing {

namespace {
constexpr int kAttempts = 5;
}  // namespace

BOOL ReadPrinterInfo(HANDLE printer, DWORD level, DWORD needed, DWORD slack, std::vector<uint64_t>& buffer) {
  for (int attempt = 1;; ++attempt) {
    const DWORD room = needed + slack;
    buffer.assign((static_cast<size_t>(room) + 7) / 8, 0);
    DWORD asked = 0;
    if (GetPrinterA(printer, level, reinterpret_cast<LPBYTE>(buffer.data()), room, &asked)) return TRUE;
    // A failure that reports no larger size would fail the same way again, so it ends the loop.
    if (attempt == kAttempts || GetLastError() != ERROR_INSUFFICIENT_BUFFER || asked <= room) return FALSE;
    needed = asked;
  }
}

}  // namespace printing
