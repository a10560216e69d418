// The rules for printer names.
#include <string_view>

#include "options/utf8.h"
#include "winapi/spooler/printer_install.h"

namespace spooler {

// The first fault found is returned, in the order below, so an over-long name that also holds a
// comma reports tooLong. Length counts bytes, not characters.
PrinterNameFault CheckPrinterName(const std::string& name) {
  if (name.empty()) return PrinterNameFault::empty;
  if (name.size() > kMaxPrinterNameBytes) return PrinterNameFault::tooLong;
  if (name.find_first_of(",\\") != std::string::npos) return PrinterNameFault::separator;
  std::u32string codePoints = options::DecodeUtf8(name);
  // A name counts as UTF-8 only if decoding and re-encoding gives back the same bytes.
  if (options::EncodeUtf8(codePoints) != name) return PrinterNameFault::notUtf8;
  for (char32_t c : codePoints) {
    // Covers C0 below 0x20, DEL, and C1 from 0x80 to 0x9F; a tab reports controlCharacter.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return PrinterNameFault::controlCharacter;
  }
  // Checked last, on bytes, so a name of one space gives edgeSpace.
  if (name.front() == ' ' || name.back() == ' ') return PrinterNameFault::edgeSpace;
  return PrinterNameFault::none;
}

}  // namespace spooler
