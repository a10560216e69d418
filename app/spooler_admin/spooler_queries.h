#pragma once
// What tessaly-spooler reads from the spooler, through its entry points: the printers with their default
// paper, resolution and margins (as a device context of the printer reports them, the way the converter sees
// the printer), the forms, and the current user's own settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winapi/spooler/spooler.h"

namespace spooler_admin {

struct PaperFacts {
  std::string name;  // a standard paper's or form's name; "custom" for a size of its own
  long widthMicrons = 0;  // orientation applied
  long lengthMicrons = 0;
  bool landscape = false;
};

struct PrinterFacts {
  std::string name;  // as the spooler spells it
  std::string driver;
  std::string port;
  std::string comment;
  bool builtIn = false;
  std::vector<uint8_t> devMode;  // the printer's default settings (DEVMODEA and the driver's bytes)
  std::optional<PaperFacts> paper;  // the default paper; nothing when it cannot be resolved
  // The resolution from a device context made with the default settings; 0 when none could be made. The
  // margins as given when the printer was added or changed.
  int dpi = 0;
  RECT marginsMicrons{};
};

struct FormFacts {
  std::string name;
  bool builtIn = false;
  long widthMicrons = 0;
  long lengthMicrons = 0;
};

// Every printer, by name. Nothing with *error (a platform error number) when the spooler cannot list them.
std::optional<std::vector<PrinterFacts>> ListPrinters(DWORD* error);

// A handle through which the shared forms are reached: the built-in printer when it exists, else the first
// printer. Null with the last error set when no printer can be opened. Close with ClosePrinter.
HANDLE OpenFormsPrinter(ACCESS_MASK access);

// Every form, built-in ones first. Nothing with the last error set when they cannot be listed.
std::optional<std::vector<FormFacts>> ListForms(HANDLE printer);

// The paper a DEVMODEA names, with the forms looked up through printer.
std::optional<PaperFacts> DescribePaper(const DEVMODEA& devMode, HANDLE printer);

// The current user's own settings for the printer (GetPrinterA level 9); empty when there are none. Nothing
// with the last error set when they cannot be read.
std::optional<std::vector<uint8_t>> ReadUserSettings(HANDLE printer);

// The printer's defaults as GetPrinterA level 2 gives them (a buffer holding PRINTER_INFO_2A and what it
// points to, 8-byte aligned). Nothing with the last error set.
std::optional<std::vector<uint64_t>> ReadPrinterInfo2(HANDLE printer);

// True when name is the built-in printer's, compared as the spooler compares printer names.
bool IsBuiltInPrinter(const std::string& name);

}  // namespace spooler_admin
