/*
 * Packs spooler records into a caller's buffer with a two-pass layout. Pack first runs a layout
 * lambda with a bufferless Packer to measure the size required. If the caller's buffer holds that
 * many bytes, Pack zeroes them and runs the same lambda again with a writing Packer. Both passes
 * make identical Append calls, so offsets agree, and fixed records are copied in only on the
 * writing pass. FinishPacking turns the required size into the TRUE or FALSE answer with the
 * needed size.
 */
#include "winapi/spooler/info_packing.h"

#include <cstring>

#include "winapi/kernel/last_error.h"

namespace spooler {

namespace {
// Lays out a packed result: a fixed part, then appended pieces, each aligned to 8 bytes so that a DEVMODEA
// inside it can be read in place.
class Packer {
public:
  // Appended pieces start after the fixed array, rounded up to 8 bytes.
  Packer(LPBYTE buffer, DWORD size, size_t fixed) : buffer_(buffer), size_(size), used_(Align(fixed)) {}
  // Compares the whole required size, not the current offset, so a pass writes either every piece
  // or none.
  bool writing(size_t required) const { return buffer_ && size_ >= required; }
  // Reserves room for n bytes and returns where they go (null while only measuring).
  LPBYTE Append(const void* bytes, size_t n, size_t required) {
    size_t at = used_;
    // The offset advances on the measuring pass too, which is how the size is measured. For
    // example, "RAW" plus its terminator is 4 bytes and moves 0 to 8.
    used_ = Align(used_ + n);
    if (!writing(required)) return nullptr;
    std::memcpy(buffer_ + at, bytes, n);
    return buffer_ + at;
  }
  LPSTR AppendText(const std::string& text, size_t required) {
    return reinterpret_cast<LPSTR>(Append(text.c_str(), text.size() + 1, required));
  }
  size_t used() const { return used_; }

private:
  // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
  static size_t Align(size_t n) { return (n + 7) & ~size_t{7}; }
  LPBYTE buffer_;
  DWORD size_;
  size_t used_;
};

// Runs the layout twice: once to measure, once to write when the buffer is large enough.
template <typename Layout>
DWORD Pack(LPBYTE buffer, DWORD size, size_t fixed, Layout&& layout) {
  Packer measure(nullptr, 0, fixed);
  layout(measure, 0);
  size_t required = measure.used();
  if (buffer && size >= required) {
    // Zeroing first makes the padding, and any field a layout leaves unset, read as zero.
    std::memset(buffer, 0, required);
    Packer write(buffer, size, fixed);
    // The measured size is passed in, so writing() is true on this pass; the measuring pass got 0
    // and a null buffer.
    layout(write, required);
  }
  return static_cast<DWORD>(required);
}

// One PRINTER_INFO_2A with what it points to appended.
PRINTER_INFO_2A LayOutPrinterInfo2(const PrinterRecord& printer, Packer& p, size_t required) {
  PRINTER_INFO_2A info{};
  if (!printer.devMode.empty()) {
    info.pDevMode = reinterpret_cast<DEVMODEA*>(p.Append(printer.devMode.data(), printer.devMode.size(), required));
  }
  info.pPrinterName = p.AppendText(printer.name, required);
  // An empty string still gets a pointer to a terminator, one byte padded to 8, never null.
  info.pShareName = p.AppendText("", required);
  info.pPortName = p.AppendText(printer.port, required);
  info.pDriverName = p.AppendText(printer.driver, required);
  info.pComment = p.AppendText(printer.comment, required);
  info.pLocation = p.AppendText(printer.location, required);
  info.pSepFile = p.AppendText("", required);
  info.pPrintProcessor = p.AppendText("winprint", required);
  info.pDatatype = p.AppendText("RAW", required);
  info.pParameters = p.AppendText("", required);
  info.Attributes = printer.attributes;
  info.Priority = 1;
  info.DefaultPriority = 1;
  return info;
}
}  // namespace

DWORD PackPrinterInfo2(const PrinterRecord& printer, LPBYTE buffer, DWORD size) {
  return PackPrinterInfo2List({printer}, buffer, size);
}

DWORD PackPrinterInfo2List(const std::vector<PrinterRecord>& printers, LPBYTE buffer, DWORD size) {
  return Pack(buffer, size, sizeof(PRINTER_INFO_2A) * printers.size(), [&](Packer& p, size_t required) {
    for (size_t i = 0; i < printers.size(); ++i) {
      PRINTER_INFO_2A info = LayOutPrinterInfo2(printers[i], p, required);
      // Each fixed record is built after its pieces, so its pointers are known. Record i goes to
      // offset i times its size in the fixed part.
      if (p.writing(required)) std::memcpy(buffer + i * sizeof info, &info, sizeof info);
    }
  });
}

DWORD PackPrinterInfo9(const std::vector<uint8_t>& devMode, LPBYTE buffer, DWORD size) {
  return Pack(buffer, size, sizeof(PRINTER_INFO_9A), [&](Packer& p, size_t required) {
    PRINTER_INFO_9A info{};
    if (!devMode.empty()) info.pDevMode = reinterpret_cast<DEVMODEA*>(p.Append(devMode.data(), devMode.size(), required));
    if (p.writing(required)) std::memcpy(buffer, &info, sizeof info);
  });
}

DWORD PackFormInfo1(const std::vector<FormRecord>& forms, LPBYTE buffer, DWORD size) {
  return Pack(buffer, size, sizeof(FORM_INFO_1A) * forms.size(), [&](Packer& p, size_t required) {
    for (size_t i = 0; i < forms.size(); ++i) {
      FORM_INFO_1A info{forms[i].flags, nullptr, forms[i].size, forms[i].imageableArea};
      info.pName = p.AppendText(forms[i].name, required);
      if (p.writing(required)) std::memcpy(buffer + i * sizeof info, &info, sizeof info);
    }
  });
}

// *needed is set even on failure, so the caller can retry with the reported size.
BOOL FinishPacking(DWORD required, DWORD size, LPDWORD needed) {
  if (needed) *needed = required;
  if (size < required) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace spooler
