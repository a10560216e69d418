#pragma once
// Packing of spooler records into a caller's buffer, as GetPrinterA, EnumPrintersA, GetFormA and EnumFormsA
// return them: the fixed records first, then everything they point to (settings, strings) in the same buffer.
// Used by the registry and by test fakes, so both answer with the same layout.
#include <string>
#include <vector>

#include "winapi/spooler/spooler.h"

namespace spooler {

struct PrinterRecord {
  std::string name;
  std::string driver;
  std::string port;
  std::string comment;
  std::string location;
  DWORD attributes = 0;
  std::vector<uint8_t> devMode;  // dmSize + dmDriverExtra bytes; empty: pDevMode is null
};

struct FormRecord {
  std::string name;
  DWORD flags = FORM_USER;
  SIZEL size{};  // thousandths of a millimetre
  RECTL imageableArea{};
};

// Each returns the bytes the packed result needs and writes it only when `size` is at least that (buffer may
// then not be null).
DWORD PackPrinterInfo2(const PrinterRecord& printer, LPBYTE buffer, DWORD size);
// The records one after another, then everything they point to, as EnumPrintersA returns them.
DWORD PackPrinterInfo2List(const std::vector<PrinterRecord>& printers, LPBYTE buffer, DWORD size);
DWORD PackPrinterInfo9(const std::vector<uint8_t>& devMode, LPBYTE buffer, DWORD size);
DWORD PackFormInfo1(const std::vector<FormRecord>& forms, LPBYTE buffer, DWORD size);

// The buffer protocol around a packer: TRUE when it fit; FALSE with ERROR_INSUFFICIENT_BUFFER otherwise.
// *needed (when given) always receives the size.
BOOL FinishPacking(DWORD required, DWORD size, LPDWORD needed);

}  // namespace spooler
