#pragma once
// The spooler's reads and writes of its registry: every SQL statement the entry points use, each a function
// named for what it reads or changes. Writes run inside the caller's transaction (WriteTransaction); reads
// stand alone or inside the caller's read transaction. Failures set the platform's last error where a reader
// says so.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/info_packing.h"
#include "winapi/spooler/registry.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler {

// Opens the registry of a running spooler; null with the last error set otherwise.
std::shared_ptr<Registry> OpenRunning();

// The registry's forms, for resolving a paper by form name.
FormLookup FormsOf(Registry& registry);

// A printer as the registry holds it.
struct PrinterRow {
  PrinterRecord record;
  int dpi = kXpsDriverDpi;
  RECT marginsMicrons{};
};

// The registry's spelling of the printer whose name equals `name` with letter case folded in every script
// (the table's own collation folds ASCII letters only), other than `except`; nothing when there is none.
std::optional<std::string> FindFoldedName(Registry& registry, const std::string& name,
                                          const std::string& except = std::string());

// The printer of that name, letter case folded; nothing with ERROR_INVALID_PRINTER_NAME (no such printer) or
// ERROR_READ_FAULT set.
std::optional<PrinterRow> ReadPrinter(Registry& registry, const std::string& name);

// Every printer, by name as the registry compares names; nothing (ERROR_READ_FAULT set) when the read fails.
std::optional<std::vector<PrinterRecord>> ReadAllPrinters(Registry& registry);

// The user's own defaults for the printer, empty when there are none.
std::vector<uint8_t> ReadUserDevMode(Registry& registry, const std::string& printer);

// The settings in force for the current user: their own, else the printer's.
std::vector<uint8_t> EffectiveDevMode(Registry& registry, const PrinterRow& printer);

// Settings handed in by a caller, in the driver's form and with a paper the driver can resolve; empty (with
// ERROR_INVALID_PARAMETER) otherwise.
std::vector<uint8_t> CheckedDevMode(Registry& registry, const DEVMODEA* devMode);

// Settings that name their printer and state its resolution, as a printer's and its users' settings do.
void StampDevMode(std::vector<uint8_t>& bytes, const std::string& printer, int dpi);

// The current user's own defaults for the printer: stored, or removed.
bool StoreUserDevMode(Registry& registry, const std::string& printer, const std::vector<uint8_t>& bytes);
bool RemoveUserDevMode(Registry& registry, const std::string& printer);

// One column of the printer's row: its defaults, comment or location.
bool StorePrinterDevMode(Registry& registry, const std::string& printer, const std::vector<uint8_t>& bytes);
bool StorePrinterComment(Registry& registry, const std::string& printer, const std::string& comment);
bool StorePrinterLocation(Registry& registry, const std::string& printer, const std::string& location);

// A new printer of the XPS driver.
bool InsertPrinter(Registry& registry, const std::string& name, const std::string& port, const std::string& comment,
                   int dpi, const RECT& marginsMicrons, const std::vector<uint8_t>& devMode);

// The printer's whole row under a name (its old one, or a new one), and its users' settings with it, each
// restamped with the name and the resolution.
bool UpdatePrinter(Registry& registry, const std::string& name, const std::string& newName, const std::string& comment,
                   int dpi, const RECT& marginsMicrons, const std::vector<uint8_t>& devMode);
bool MoveUserSettings(Registry& registry, const std::string& name, const std::string& newName, int dpi);

// The printer and every user's settings for it.
bool DeletePrinterRows(Registry& registry, const std::string& printer);

// The forms: the one of that name (one) or all of them, built-in ones first.
std::vector<FormRecord> ReadForms(Registry& registry, const std::string& name, bool one);
bool FormExists(Registry& registry, const std::string& name);

// A user form, its time of adding stamped now.
bool InsertUserForm(Registry& registry, const FORM_INFO_1A& form);

// Removes a user form in the current transaction: ERROR_INVALID_FORM_NAME when there is none,
// ERROR_INVALID_PARAMETER for a built-in one (in *error).
bool RemoveUserForm(Registry& registry, const std::string& name, DWORD* error);

// When the form was last added, seconds since the epoch; nothing for a form added before the spooler kept
// the time.
std::optional<int64_t> ReadFormAddedAt(Registry& registry, const std::string& name);

}  // namespace spooler
