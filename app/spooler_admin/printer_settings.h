#pragma once
// The printer settings that add-printer and set-printer take as options. Each option is one row: its name,
// the word for its value, its help, and how its text becomes part of a change of the printer. A new printer
// feature is one more row here (and its field in spooler::PrinterChange).
#include <string>
#include <vector>

#include "app/spooler_admin/admin_command_line.h"
#include "winapi/spooler/printer_install.h"

namespace spooler_admin {

struct PrinterSettingOption {
  const char* name;       // "--dpi"
  const char* valueName;  // "N", as the help text and the manual page write it
  const char* help;
  bool whenAdding;        // add-printer takes it too; set-printer takes every row
  // Reads the option's text into the change; false with *complaint (what is wrong with the text) otherwise.
  bool (*read)(const std::string& text, spooler::PrinterChange& change, std::string* complaint);
};

const std::vector<PrinterSettingOption>& PrinterSettingOptions();

// The row of an option name; null when it is not a printer setting.
const PrinterSettingOption* FindPrinterSetting(const std::string& name);

// Reads every printer setting of the command line into *change. On a text that does not read, writes the
// usage line for that option and returns false.
bool ReadPrinterSettings(const AdminCommand& command, spooler::PrinterChange* change);

// The unprintable margins text "L,T,R,B" of the --margins option; the complaint of the usage line.
extern const char* const kMarginsComplaint;

// Why a printer name is refused, after "not a printer name: ".
std::string PrinterNameFaultText(spooler::PrinterNameFault fault);

}  // namespace spooler_admin
