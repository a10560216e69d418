#include "printing/paper_request.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "printing/debug_log.h"
#include "printing/paper_names.h"
#include "printing/printer_info.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"

namespace printing {

namespace {

enum class Unit { inches, millimetres, points };

// Cuts the text at the first occurrence of suffix; true when there was one.
bool CutAt(char* text, const char* suffix) {
  char* found = std::strstr(text, suffix);
  if (!found) return false;
  *found = '\0';
  return true;
}

// The low 16 bits of a value, as a 16-bit record member keeps them.
SHORT Low16(long long value) { return static_cast<SHORT>(static_cast<uint16_t>(static_cast<unsigned long long>(value))); }

// Reads a decimal number at *cursor (leading blanks skipped; sign, digits, point, exponent), as the "%f"
// conversion reads one; hexadecimal forms, infinities and NaNs are not numbers here. Advances the cursor past
// it; false (cursor unchanged) when there is none.
bool ReadNumber(const char** cursor, float* value) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (p == digits || (p == digits + 1 && *digits == '.')) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      p = e;
    }
  }
  // from_chars takes no '+' and ignores the locale, which "%f" would not.
  const char* from = *start == '+' ? start + 1 : start;
  float parsed = 0;
  auto [end, error] = std::from_chars(from, p, parsed);
  if (end != p) return false;
  if (error == std::errc::result_out_of_range) parsed = 0;
  *value = parsed;
  *cursor = p;
  return true;
}

// The longest side the printer settings hold: 32767 tenths of a millimetre.
constexpr double kMaxTenthsMm = 32767;

// Tenths of a millimetre: the product is formed in double precision from the single-precision factors,
// rounded to single precision and cut toward zero. A value that is not finite or does not fit the 16-bit
// field counts as 0 (which no printer takes), never as the wrapped-round low bits; *tooLarge then says so.
SHORT ToTenthsMm(float value, Unit unit, bool* tooLarge) {
  double product = value;
  switch (unit) {
    case Unit::inches: product = product * static_cast<double>(25.4f) * static_cast<double>(10.0f); break;
    case Unit::millimetres: product = product * static_cast<double>(10.0f); break;
    case Unit::points: product = product * static_cast<double>(0.35277778f) * static_cast<double>(10.0f); break;
  }
  float rounded = static_cast<float>(product);
  if (!std::isfinite(rounded) || std::fabs(std::trunc(rounded)) > kMaxTenthsMm) {
    if (!(rounded < 0)) *tooLarge = true;
    return 0;
  }
  return static_cast<SHORT>(std::trunc(rounded));
}

int ParsePaper(bool debug, char* paper, PrinterChangeRequest* request, bool* tooLarge);

bool StartsWithLetter(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return std::isalpha(static_cast<unsigned char>(*text)) != 0;
}

void SelectPaperNumber(int number, PrinterChangeRequest* request) {
  request->dmPaperSize = static_cast<SHORT>(number);
  request->dmFields = (request->dmFields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_PAPERSIZE;
  request->dmPaperWidth = 0;
  request->dmPaperLength = 0;
}

}  // namespace

std::string WhyPaperRefused(const char* typed, DWORD error) {
  char why[600];
  if (StartsWithLetter(typed)) {
    std::string near;
    for (const std::string& name : ClosestPaperNames(typed)) near += (near.empty() ? "" : ", ") + name;
    std::snprintf(why, sizeof why,
                  "\"%s\" is neither a paper number, a paper name, auto nor a size; %s%s (papers are listed in "
                  "docs/paper-sizes.md; a size is written like 210x297mm or 8.5x11in)",
                  typed, near.empty() ? "names are for example A4, Letter, Legal" : "did you mean ", near.c_str());
    return why;
  }
  if (!std::strchr(typed, 'x') && !std::strchr(typed, 'X')) {
    const StandardPaper* paper = FindStandardPaper(static_cast<int>(std::strtoll(typed, nullptr, 10)));
    if (paper == nullptr || !HasFixedSize(paper[0])) {
      std::snprintf(why, sizeof why,
                    "\"%s\" is neither a standard paper number nor a size (the numbers %d to %d are listed in "
                    "docs/paper-sizes.md; a size is written like 210x297mm or 8.5x11in)",
                    typed, DMPAPER_FIRST, DMPAPER_LAST);
      return why;
    }
  } else if (PaperSizeTooLarge(typed)) {
    std::snprintf(why, sizeof why, "\"%s\" is larger than the printer settings hold: at most %s a side", typed,
                  kLargestPaperText);
    return why;
  } else if (error == ERROR_INVALID_PARAMETER) {
    std::snprintf(why, sizeof why,
                  "\"%s\" is not a paper size the printer takes; give a width and a height above zero, such as "
                  "210x297mm, 8.5x11in or 612x792pt",
                  typed);
    return why;
  }
  std::snprintf(why, sizeof why, "the printer's default paper could not be changed to \"%s\" (error %d)", typed,
                static_cast<int>(error));
  return why;
}

int ParsePaperSpec(bool debug, char* paper, PrinterChangeRequest* request) {
  bool tooLarge = false;
  return ParsePaper(debug, paper, request, &tooLarge);
}

bool PaperSizeTooLarge(const char* typed) {
  char paper[kPaperCapacity] = {};
  std::snprintf(paper, sizeof paper, "%s", typed ? typed : "");
  PrinterChangeRequest request{};
  bool tooLarge = false;
  ParsePaper(false, paper, &request, &tooLarge);
  return tooLarge;
}

namespace {

int ParsePaper(bool debug, char* paper, PrinterChangeRequest* request, bool* tooLarge) {
  if (!paper || paper[0] == '\0') return 0;
  if (strcasecmp(paper, "auto") == 0) {
    paper[0] = '\0';
    return 1;
  }
  LogDebug(debug, "Analyze paper size (%s).\n", paper);
  if (StartsWithLetter(paper)) {
    // A text that begins with a letter was never a number or a size; it may be a paper's name.
    if (int named = PaperNumberFromName(paper)) {
      SelectPaperNumber(named, request);
      return 1;
    }
  }
  for (char* c = paper; *c; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  Unit unit = Unit::inches;
  CutAt(paper, "in");
  if (CutAt(paper, "mm")) unit = Unit::millimetres;
  if (CutAt(paper, "pt")) unit = Unit::points;

  if (!std::strchr(paper, 'x')) {
    // strtoll: leading blanks and a sign allowed, 0 without digits, clamped instead of undefined on overflow.
    SelectPaperNumber(Low16(std::strtoll(paper, nullptr, 10)), request);
    return 1;
  }
  float width = 0;
  float length = 0;
  const char* cursor = paper;
  if (ReadNumber(&cursor, &width) && *cursor == 'x') {
    ++cursor;
    ReadNumber(&cursor, &length);
  }
  request->dmPaperSize = 0;
  request->dmFields = (request->dmFields & ~DM_PAPERSIZE) | DM_PAPERLENGTH | DM_PAPERWIDTH;
  request->dmPaperWidth = ToTenthsMm(width, unit, tooLarge);
  request->dmPaperLength = ToTenthsMm(length, unit, tooLarge);
  return 1;
}

}  // namespace

void ApplyPaperRequest(const PrinterChangeRequest& request, DEVMODEA& devMode) {
  if (request.dmFields & DM_PAPERSIZE) {
    devMode.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
    devMode.dmPaperWidth = 0;
    devMode.dmPaperLength = 0;
    devMode.dmFields |= DM_PAPERSIZE;
    devMode.dmPaperSize = request.dmPaperSize;
  }
  if (request.dmFields & DM_PAPERLENGTH) {
    devMode.dmFields &= ~DM_PAPERSIZE;
    devMode.dmPaperSize = 0;
    devMode.dmFields |= DM_PAPERLENGTH;
    devMode.dmPaperLength = request.dmPaperLength;
  }
  if (request.dmFields & DM_PAPERWIDTH) {
    devMode.dmFields &= ~DM_PAPERSIZE;
    devMode.dmPaperSize = 0;
    devMode.dmFields |= DM_PAPERWIDTH;
    devMode.dmPaperWidth = request.dmPaperWidth;
  }
}

int ChangePrinterSettings(bool debug, const char* printerName, const PrinterChangeRequest* request) {
  if (!printerName || !request) return 0;
  LogDebug(debug, "Change settings to '%s' printer.\n", printerName);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(printerName, &printer, &all) || !printer) {
    printer = nullptr;
    if (!OpenPrinterA(printerName, &printer, nullptr) || !printer) {
      LogDebug(debug, "OpenPrinter(%s) Failed, Error Code = %d.\n", printerName, static_cast<int>(GetLastError()));
      return 0;
    }
  }
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  if (needed == 0) {
    ClosePrinter(printer);
    return 0;
  }
  // 8-byte units keep the record and the DEVMODEA inside it aligned.
  std::vector<uint64_t> buffer;
  if (!ReadPrinterInfo(printer, 2, needed, 0, buffer)) {
    ClosePrinter(printer);
    return 0;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  std::vector<uint64_t> driverSettings;
  if (!info->pDevMode) {
    LONG size = DocumentPropertiesA(nullptr, printer, printerName, nullptr, nullptr, 0);
    if (size <= 0) {
      ClosePrinter(printer);
      return 0;
    }
    driverSettings.assign((static_cast<size_t>(size) + 7) / 8, 0);
    auto* block = reinterpret_cast<DEVMODEA*>(driverSettings.data());
    if (DocumentPropertiesA(nullptr, printer, printerName, block, nullptr, DM_OUT_BUFFER) != IDOK) {
      ClosePrinter(printer);
      return 0;
    }
    info->pDevMode = block;
  }
  ApplyPaperRequest(*request, *info->pDevMode);
  // A refused write is a failure: the run must not go on believing the paper was changed.
  BOOL written = SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(info), 0);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!written) {
    LogDebug(debug, "SetPrinter(%s) Failed, Error Code = %d.\n", printerName, static_cast<int>(error));
    SetLastError(error);
    return 0;
  }
  LogDebug(debug, "Change settings to '%s' printer OK.\n", printerName);
  return 1;
}

}  // namespace printing
