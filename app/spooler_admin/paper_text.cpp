/*
 * Turns user text into printer change requests and margins. ReadPaperText first tries the text as
 * a -paper spec through printing::ParsePaperSpec. If that fails, it tries it as a form name looked
 * up through the forms printer, or only in the standard paper table when no handle is given. A
 * built-in form becomes a standard paper number, while a user form becomes an explicit width and
 * length in tenths of a millimetre. ReadMargins reads one or four comma-separated margins with
 * optional units and returns them in thousandths of a millimetre.
 */
#include "app/spooler_admin/paper_text.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/spooler.h"

namespace spooler_admin {

namespace {

std::optional<printing::PrinterChangeRequest> AsPaperOption(const std::string& text) {
  // The text and its terminating NUL must fit in the buffer, so a text exactly kPaperCapacity long
  // is refused. The zeroed buffer supplies the NUL.
  if (text.size() >= static_cast<size_t>(printing::kPaperCapacity)) return std::nullopt;
  char paper[printing::kPaperCapacity] = {};
  std::memcpy(paper, text.data(), text.size());
  printing::PrinterChangeRequest request{};
  // A spec that parses but selects no field is not a paper here, so the text is then tried as a
  // form name.
  if (!printing::ParsePaperSpec(/*debug=*/false, paper, &request) || request.dmFields == 0) return std::nullopt;
  if (!spooler::NamesValidPaper(request, nullptr)) return std::nullopt;
  return request;
}

std::optional<printing::PrinterChangeRequest> StandardPaperRequest(const char* name) {
  const StandardPaper* paper = FindStandardPaperByName(name);
  if (!paper || !HasFixedSize(*paper)) return std::nullopt;
  printing::PrinterChangeRequest request{};
  request.dmFields = DM_PAPERSIZE;
  request.dmPaperSize = paper->number;
  return request;
}

std::optional<printing::PrinterChangeRequest> AsFormName(const std::string& text, HANDLE formsPrinter) {
  // Without a forms printer, only the standard paper names are recognised.
  if (!formsPrinter) return StandardPaperRequest(text.c_str());
  DWORD needed = 0;
  // The first call, with no buffer, only learns the size. A result smaller than a FORM_INFO_1A
  // means the form was not found.
  GetFormA(formsPrinter, text.c_str(), 1, nullptr, 0, &needed);
  if (needed < sizeof(FORM_INFO_1A)) return std::nullopt;
  // uint64_t elements keep the FORM_INFO_1A aligned, and the size is rounded up: 45 bytes needed
  // gives 6 elements, or 48 bytes.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetFormA(formsPrinter, text.c_str(), 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
    return std::nullopt;
  }
  const auto* form = reinterpret_cast<const FORM_INFO_1A*>(buffer.data());
  // A built-in form is matched by its name in the standard table. One that is missing there, or
  // has no fixed size, yields nothing.
  if (form->Flags & FORM_BUILTIN) return StandardPaperRequest(form->pName);
  // A user form is kept as its size, as the settings' 16-bit lengths in tenths of a millimetre hold it.
  long width = form->Size.cx / 100;
  long length = form->Size.cy / 100;
  if (width <= 0 || length <= 0 || width > 32767 || length > 32767) return std::nullopt;
  printing::PrinterChangeRequest request{};
  request.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  request.dmPaperWidth = static_cast<SHORT>(width);
  request.dmPaperLength = static_cast<SHORT>(length);
  return request;
}

struct UnitRow {
  const char* suffix;
  double micronsPerUnit;
};
// A point is 1/72 inch, about 352.78 thousandths of a millimetre.
constexpr UnitRow kUnits[] = {{"mm", 1000.0}, {"cm", 10000.0}, {"in", 25400.0}, {"pt", 25400.0 / 72.0}};

// One margin: a number and an optional unit. micronsPerUnit 0 when no unit was given.
bool ReadMargin(const std::string& text, double* value, double* micronsPerUnit) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // The fixed format accepts no exponent. An empty part fails on stop == begin, and negative,
  // infinite and NaN values are refused.
  auto [stop, error] = std::from_chars(begin, end, *value, std::chars_format::fixed);
  if (error != std::errc() || stop == begin || !std::isfinite(*value) || *value < 0) return false;
  // The whole remainder is the unit, compared without regard to case. "12 mm" fails because of the
  // space, while "12MM" is read as millimetres.
  std::string unit(stop, end);
  *micronsPerUnit = 0;
  if (unit.empty()) return true;
  for (const UnitRow& row : kUnits) {
    if (strcasecmp(unit.c_str(), row.suffix) == 0) {
      *micronsPerUnit = row.micronsPerUnit;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<printing::PrinterChangeRequest> ReadPaperText(const std::string& text, HANDLE formsPrinter) {
  if (auto request = AsPaperOption(text)) return request;
  return AsFormName(text, formsPrinter);
}

std::optional<RECT> ReadMargins(const std::string& text) {
  std::vector<std::string> parts;
  // The text is split at every comma. An empty text gives one empty part, which ReadMargin
  // refuses, and "1,2" gives two parts, a count that is refused.
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 1 && parts.size() != 4) return std::nullopt;
  std::vector<double> values(parts.size());
  std::vector<double> units(parts.size());
  double lastUnit = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ReadMargin(parts[i], &values[i], &units[i])) return std::nullopt;
    // A part without a unit takes the unit of the rightmost part that has one, even a part written
    // after it: "5,10,5,10mm" reads all four as millimetres, giving 5000, 10000, 5000 and 10000.
    if (units[i] > 0) lastUnit = units[i];
  }
  // At least one unit is required, so a bare "5" is refused.
  if (lastUnit == 0) return std::nullopt;
  std::vector<LONG> microns;
  for (size_t i = 0; i < parts.size(); ++i) {
    double value = values[i] * (units[i] > 0 ? units[i] : lastUnit);
    // Each margin is capped at 1000000 thousandths, which is one metre.
    if (value > 1000000.0) return std::nullopt;
    microns.push_back(static_cast<LONG>(std::lround(value)));
  }
  // A single value applies to all four sides. With four values, they fill RECT's left, top, right
  // and bottom in the order given.
  if (microns.size() == 1) return RECT{microns[0], microns[0], microns[0], microns[0]};
  return RECT{microns[0], microns[1], microns[2], microns[3]};
}

}  // namespace spooler_admin
