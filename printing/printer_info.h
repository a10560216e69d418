#pragma once
// Reading a printer's information record whole, although another process may change the printer between
// asking for the record's size and reading it.
#include <cstdint>
#include <vector>

#include "platform_types/win_types.h"

namespace printing {

// Reads GetPrinterA's record of `level` into buffer (8-byte units, so the record and the device mode inside it
// are aligned), given room for `needed` + `slack` bytes, where needed is what the size query reported. When
// the read is refused for want of room (another process stored a larger record after the size was asked), it
// is repeated with the size that read reports, a few times at most. The result of the last GetPrinterA.
BOOL ReadPrinterInfo(HANDLE printer, DWORD level, DWORD needed, DWORD slack, std::vector<uint64_t>& buffer);

}  // namespace printing
