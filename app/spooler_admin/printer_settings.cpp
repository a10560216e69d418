/*
 * Turns the printer-setting options of add-printer and set-printer into a spooler::PrinterChange
 * through a table of rows. Each row's read function checks its own text and either fills its field
 * of the change or writes a complaint. ReadPrinterSettings walks the command's settings in order,
 * finds each setting's row by exact name, and stops at the first text that does not read, writing
 * that option's usage line. Names found in no row are passed over.
 */
#include "app/spooler_admin/printer_settings.h"

#include <charconv>

#include "app/spooler_admin/admin_report.h"
#include "app/spooler_admin/paper_text.h"
#include "xps/ocr_languages.h"

namespace spooler_admin {

const char* const kMarginsComplaint =
    "is not one margin or four (left,top,right,bottom), each a number with a unit mm, cm, in or pt";

namespace {

// from_chars must consume the whole text, so "600dpi" or " 600" fails; a number outside the
// kMinPrinterDpi to kMaxPrinterDpi range fails too.
bool ReadDpi(const std::string& text, spooler::PrinterChange& change, std::string* complaint) {
  int dpi = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
  if (error != std::errc() || end != text.data() + text.size() || dpi < spooler::kMinPrinterDpi ||
      dpi > spooler::kMaxPrinterDpi) {
    *complaint = "is not a resolution from " + std::to_string(spooler::kMinPrinterDpi) + " to " +
                 std::to_string(spooler::kMaxPrinterDpi) + " dots per inch";
    return false;
  }
  change.dpi = dpi;
  return true;
}

bool ReadMarginsSetting(const std::string& text, spooler::PrinterChange& change, std::string* complaint) {
  // The margins come back in thousandths of a millimetre; nothing comes back for unreadable text
  // or a margin over a metre.
  std::optional<RECT> margins = ReadMargins(text);
  if (!margins) {
    *complaint = kMarginsComplaint;
    return false;
  }
  change.marginsMicrons = margins;
  return true;
}

bool ReadComment(const std::string& text, spooler::PrinterChange& change, std::string*) {
  // Any text is taken, the empty one included.
  change.comment = text;
  return true;
}

// A language list whose trained data is installed, or "off". A language is checked here, where the user
// can still install it, rather than when a document is printed.
bool ReadOcr(const std::string& text, spooler::PrinterChange& change, std::string* complaint) {
  if (text == "off") {
    // "off" is stored as an empty list, which still counts as a change because the optional is
    // set.
    change.ocrLanguages = "";
    return true;
  }
  std::optional<std::vector<std::string>> names = xps::SplitOcrLanguages(text);
  if (!names) {
    *complaint = "is not a language list such as eng or eng+deu, or off";
    return false;
  }
  // Only one missing language is named, with the package that provides its data; nothing is
  // stored.
  if (std::optional<std::string> missing = xps::MissingOcrLanguage(*names, xps::OcrDataFolder())) {
    *complaint = "names a language whose data is not installed: install the Debian package " +
                 xps::OcrLanguagePackage(*missing);
    return false;
  }
  change.ocrLanguages = text;
  return true;
}

// The spooler judges the new name, as it judges the name of a printer being added.
bool ReadNewName(const std::string& text, spooler::PrinterChange& change, std::string*) {
  change.name = text;
  return true;
}

}  // namespace

const std::vector<PrinterSettingOption>& PrinterSettingOptions() {
  // Built once and shared. --rename is the only row with whenAdding false.
  static const std::vector<PrinterSettingOption> rows = {
      {"--dpi", "N", "resolution in dots per inch, 72 to 2400 (default 600)", true, ReadDpi},
      {"--margins", "L,T,R,B", "unprintable margins with units, e.g. 0.25in or 5mm,5mm,5mm,10mm", true,
       ReadMarginsSetting},
      {"--comment", "TEXT", "a description", true, ReadComment},
      {"--ocr", "LANGS|off",
       "searchable documents: recognise the text of every page in LANGS, Tesseract languages such as eng or "
       "eng+deu (off: none)",
       true, ReadOcr},
      {"--rename", "NEW", "a new name (not for the built-in printer)", false, ReadNewName},
  };
  return rows;
}

const PrinterSettingOption* FindPrinterSetting(const std::string& name) {
  for (const PrinterSettingOption& row : PrinterSettingOptions()) {
    // Names match exactly, letter case included.
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool ReadPrinterSettings(const AdminCommand& command, spooler::PrinterChange* change) {
  // Settings are taken in command order, so a repeated option's last text wins.
  for (const auto& [name, text] : command.settings) {
    const PrinterSettingOption* row = FindPrinterSetting(name);
    std::string complaint;
    // A setting with no row is skipped, not refused.
    if (row && !row->read(text, *change, &complaint)) {
      FailUsage(name, "'" + Printable(text) + "' " + complaint);
      return false;
    }
  }
  return true;
}

// Maps each name fault to the words after "not a printer name: ". The none fault gives empty text,
// and so does any value outside the listed ones.
std::string PrinterNameFaultText(spooler::PrinterNameFault fault) {
  using spooler::PrinterNameFault;
  switch (fault) {
    case PrinterNameFault::none: return "";
    case PrinterNameFault::empty: return "it is empty";
    case PrinterNameFault::tooLong:
      return "it is longer than " + std::to_string(spooler::kMaxPrinterNameBytes) + " bytes";
    case PrinterNameFault::separator: return "it holds ',' or '\\'";
    case PrinterNameFault::edgeSpace: return "it begins or ends with a space";
    case PrinterNameFault::controlCharacter: return "it holds a control character such as a line break or escape";
    case PrinterNameFault::notUtf8: return "it is not UTF-8 text";
  }
  return "";
}

}  // namespace spooler_admin
