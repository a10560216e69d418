#pragma once
// Installing and changing printers beyond what AddPrinterA and SetPrinterA can say: a printer may declare
// unprintable margins, which is how a device context's GETPRINTINGOFFSET gets non-zero answers, and its
// resolution; an installed printer may be renamed.
#include <optional>
#include <string>
#include <vector>

#include "platform_types/win_types.h"

namespace spooler {

// The resolutions a printer of the XPS driver may be installed with, dots per inch.
constexpr int kMinPrinterDpi = 72;
constexpr int kMaxPrinterDpi = 2400;

// What is wrong with a printer name. A name is typed on command lines and compared ignoring letter case, so
// one that cannot be typed or looks like another is refused.
enum class PrinterNameFault {
  none,
  empty,
  tooLong,          // more than kMaxPrinterNameBytes
  separator,        // holds ',' or '\\', which separate printer and server names
  edgeSpace,        // begins or ends with a space (a blank name included)
  controlCharacter, // a line break, tab, escape or another C0/C1 control character
  notUtf8,          // not valid UTF-8, the encoding of every name
};
constexpr size_t kMaxPrinterNameBytes = 220;
PrinterNameFault CheckPrinterName(const std::string& name);

struct PrinterInstall {
  std::string name;    // spooler name; CheckPrinterName must find no fault
  std::string driver;  // must be the XPS driver
  std::string port;
  std::string comment;
  int dpi = 600;                  // resolution, kMinPrinterDpi..kMaxPrinterDpi
  RECT marginsMicrons{};          // unprintable margins, thousandths of a millimetre, each >= 0
  std::vector<uint8_t> devMode;  // default settings (dmSize + dmDriverExtra bytes); empty: the driver's defaults
};

// Adds the printer in one transaction; its settings state its resolution (dmPrintQuality, dmYResolution).
// A name equal to an installed printer's when letter case is folded (every script's, not only ASCII) is
// taken. FALSE with ERROR_PRINTER_ALREADY_EXISTS, ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_INVALID_PRINTER_NAME,
// ERROR_INVALID_PARAMETER (resolution, margins, or settings whose paper cannot be resolved), ERROR_ACCESS_DENIED
// (state home not writable) or RPC_S_SERVER_UNAVAILABLE (spooler never started).
BOOL InstallPrinter(const PrinterInstall& printer);

// A change of an installed printer: each field that is set is changed, the others are kept.
struct PrinterChange {
  std::optional<std::string> name;  // a new spooler name, under the rules of CheckPrinterName
  std::optional<std::string> comment;
  std::optional<int> dpi;                // kMinPrinterDpi..kMaxPrinterDpi
  std::optional<RECT> marginsMicrons;    // each >= 0, leaving a printable area on the default paper
  // The XPS driver's OCR feature in the printer's default settings: a Tesseract language list, or empty for
  // off (xps_driver_settings.h).
  std::optional<std::string> ocrLanguages;
};

// The printer's setup as installed (the margins as they were given, before a device context rounds them
// to whole dots). FALSE with the last error set.
struct PrinterSetup {
  std::string name;
  std::string comment;
  int dpi = 0;
  RECT marginsMicrons{};
};
BOOL GetPrinterSetup(HANDLE printer, PrinterSetup* setup);

// Changes the printer the handle names (opened with PRINTER_ACCESS_ADMINISTER) in one transaction: all of the
// change or nothing. A rename carries the printer's defaults and its users' settings along, and the handle
// names the printer by its new name afterwards. FALSE with ERROR_ACCESS_DENIED (no administer access or the
// state home not writable), ERROR_INVALID_PRINTER_NAME (the printer is gone, or the new name is faulty),
// ERROR_PRINTER_ALREADY_EXISTS (the new name is another printer's), ERROR_INVALID_PARAMETER (the built-in
// printer renamed, a resolution out of range, margins negative or leaving nothing printable, OCR languages
// too long for the settings), or
// RPC_S_SERVER_UNAVAILABLE.
BOOL ChangePrinter(HANDLE printer, const PrinterChange& change);

}  // namespace spooler
