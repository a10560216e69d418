/*
 * Reads printers, forms, paper and per-user settings from the spooler. Every variable-size query
 * goes through Fetch, which returns an 8-byte-aligned buffer that the caller casts to the
 * spooler's structure; an empty buffer means the call succeeded without needing space.
 * ListPrinters fills each PrinterFacts in a fixed order. First come the names and the default
 * DEVMODEA, then the paper resolved through a forms handle from OpenFormsPrinter. Next come the
 * resolution and margins from a device context, and last the stored setup margins, which overwrite
 * the device ones.
 */
#include "app/spooler_admin/spooler_queries.h"

#include "options/case_fold.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/last_error.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler_admin {

namespace {

// The buffer protocol of the spooler's Get and Enum calls: ask for the size, then fill a buffer of it. The
// size may grow in between (another process added a printer), so a short buffer is asked for again.
template <typename Call>
std::optional<std::vector<uint64_t>> Fetch(Call call) {
  // At most five rounds. If the needed size keeps outgrowing the buffer, the result is nothing,
  // with the last error left at ERROR_INSUFFICIENT_BUFFER.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD needed = 0;
    // A first call that succeeds without a buffer yields an empty vector, not a failure.
    if (call(nullptr, 0, &needed)) return std::vector<uint64_t>();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    // Rounded up to whole 8-byte words plus one spare: a need of 100 bytes gives 14 words, or 112
    // bytes. The uint64_t elements keep the spooler's structures aligned.
    std::vector<uint64_t> buffer((needed + 7) / 8 + 1);
    DWORD size = static_cast<DWORD>(buffer.size() * 8);
    if (call(reinterpret_cast<LPBYTE>(buffer.data()), size, &needed)) return buffer;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  }
  return std::nullopt;
}

spooler::FormLookup FormsThrough(HANDLE printer) {
  // The handle is captured by value and used on every lookup; a null handle makes every lookup
  // return nothing.
  return [printer](const std::string& name) -> std::optional<spooler::PaperForm> {
    if (!printer) return std::nullopt;
    auto buffer = Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) {
      return GetFormA(printer, name.c_str(), 1, out, size, needed);
    });
    if (!buffer || buffer->empty()) return std::nullopt;
    const auto* form = reinterpret_cast<const FORM_INFO_1A*>(buffer->data());
    // Only built-in forms are matched by name to a standard paper whose number the result carries;
    // other forms get number 0.
    const StandardPaper* paper = (form->Flags & FORM_BUILTIN) ? FindStandardPaperByName(form->pName) : nullptr;
    return spooler::PaperForm{form->pName, static_cast<int>(form->Size.cx), static_cast<int>(form->Size.cy),
                              paper ? paper->number : short{0}};
  };
}

// To the hundredth of a millimetre: finer would only show the rounding to whole dots (5 mm at 300 dpi is
// 59 dots, 4.995 mm).
LONG DotsToMicrons(int dots, int dpi) {
  if (dpi <= 0) return 0;
  // Rounds to the nearest hundredth of a millimetre, then scales to microns. For example, 59 dots
  // at 300 dpi gives (149860 + 150) / 300 = 500 hundredths, which is 5000 microns. A dpi of zero
  // or less yields 0.
  long long hundredths = (dots * 2540LL + dpi / 2) / dpi;
  return static_cast<LONG>(hundredths * 10);
}

// Resolution and margins as a device context of the printer reports them.
void ReadDeviceFacts(PrinterFacts& printer) {
  // The stored settings go to the device context only when at least a whole DEVMODEA is present;
  // otherwise none are passed.
  const DEVMODEA* devMode =
      printer.devMode.size() >= sizeof(DEVMODEA) ? reinterpret_cast<const DEVMODEA*>(printer.devMode.data()) : nullptr;
  HDC dc = CreateDCA(printer.driver.c_str(), printer.name.c_str(), printer.port.c_str(), devMode);
  if (!dc) return;
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  int left = GetDeviceCaps(dc, PHYSICALOFFSETX);
  int top = GetDeviceCaps(dc, PHYSICALOFFSETY);
  // The right and bottom margins are what the physical page extends beyond the printable area
  // after the left or top offset is taken off.
  int right = GetDeviceCaps(dc, PHYSICALWIDTH) - GetDeviceCaps(dc, HORZRES) - left;
  int bottom = GetDeviceCaps(dc, PHYSICALHEIGHT) - GetDeviceCaps(dc, VERTRES) - top;
  DeleteDC(dc);
  printer.dpi = dpi;
  printer.marginsMicrons = RECT{DotsToMicrons(left, dpi), DotsToMicrons(top, dpi), DotsToMicrons(right, dpi),
                                DotsToMicrons(bottom, dpi)};
}

// The margins as they were given when the printer was added or changed: a device context rounds them to
// whole dots (10 mm at 600 dpi is 236 dots, 9.99 mm), which would show a number nobody typed.
void ReadGivenMargins(PrinterFacts& printer) {
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE handle = nullptr;
  // Skipped when no device context gave a resolution. A failed setup read leaves the
  // device-context margins in place.
  if (printer.dpi <= 0 || !OpenPrinterA(printer.name.c_str(), &handle, &defaults)) return;
  spooler::PrinterSetup setup;
  if (spooler::GetPrinterSetup(handle, &setup)) printer.marginsMicrons = setup.marginsMicrons;
  ClosePrinter(handle);
}

std::string Text(LPCSTR text) { return text ? text : ""; }

}  // namespace

bool IsBuiltInPrinter(const std::string& name) { return options::EqualIgnoringCase(name, spooler::kBuiltInPrinterName); }

std::optional<std::vector<PrinterFacts>> ListPrinters(DWORD* error) {
  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, out, size, needed, &count);
  });
  if (!buffer) {
    *error = GetLastError();
    return std::nullopt;
  }
  // May be null. DescribePaper then finds no forms and names the paper from the DEVMODEA alone.
  HANDLE forms = OpenFormsPrinter(PRINTER_ACCESS_USE);
  std::vector<PrinterFacts> printers;
  const auto* infos = reinterpret_cast<const PRINTER_INFO_2A*>(buffer->data());
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A& info = infos[i];
    PrinterFacts printer;
    printer.name = Text(info.pPrinterName);
    printer.driver = Text(info.pDriverName);
    printer.port = Text(info.pPortName);
    printer.comment = Text(info.pComment);
    printer.builtIn = IsBuiltInPrinter(printer.name);
    if (info.pDevMode) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(info.pDevMode);
      // Copies the public DEVMODEA fields together with the driver's private bytes that follow
      // them.
      printer.devMode.assign(bytes, bytes + info.pDevMode->dmSize + info.pDevMode->dmDriverExtra);
      printer.paper = DescribePaper(*info.pDevMode, forms);
    }
    ReadDeviceFacts(printer);
    // Must follow ReadDeviceFacts, which sets the dpi this step checks and the margins it may
    // overwrite.
    ReadGivenMargins(printer);
    printers.push_back(std::move(printer));
  }
  if (forms) ClosePrinter(forms);
  return printers;
}

HANDLE OpenFormsPrinter(ACCESS_MASK access) {
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (OpenPrinterA(spooler::kBuiltInPrinterName, &printer, &defaults)) return printer;
  // Kept so that, when no printer is listed at all, the caller learns why the built-in printer
  // failed to open. Otherwise the error of the last failed open is reported.
  DWORD builtInError = GetLastError();
  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, out, size, needed, &count);
  });
  if (!buffer) return nullptr;
  const auto* infos = reinterpret_cast<const PRINTER_INFO_2A*>(buffer->data());
  for (DWORD i = 0; i < count; ++i) {
    // Local printers are tried in list order, and the first that opens with the requested access
    // is returned.
    if (OpenPrinterA(infos[i].pPrinterName, &printer, &defaults)) return printer;
  }
  SetLastError(count == 0 ? builtInError : GetLastError());
  return nullptr;
}

std::optional<std::vector<FormFacts>> ListForms(HANDLE printer) {
  DWORD count = 0;
  auto buffer = Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) {
    return EnumFormsA(printer, 1, out, size, needed, &count);
  });
  if (!buffer) return std::nullopt;
  std::vector<FormFacts> forms;
  const auto* infos = reinterpret_cast<const FORM_INFO_1A*>(buffer->data());
  for (DWORD i = 0; i < count; ++i) {
    // Sizes are copied as the spooler gives them, in thousandths of a millimetre; a null name
    // becomes an empty string.
    forms.push_back(FormFacts{Text(infos[i].pName), (infos[i].Flags & FORM_BUILTIN) != 0, infos[i].Size.cx,
                              infos[i].Size.cy});
  }
  return forms;
}

std::optional<PaperFacts> DescribePaper(const DEVMODEA& devMode, HANDLE printer) {
  spooler::FormLookup forms = FormsThrough(printer);
  auto size = spooler::ResolvePaper(devMode, forms);
  if (!size) return std::nullopt;
  PaperFacts paper;
  paper.widthMicrons = size->widthMicrons;
  paper.lengthMicrons = size->lengthMicrons;
  paper.landscape = (devMode.dmFields & DM_ORIENTATION) && devMode.dmOrientation == DMORIENT_LANDSCAPE;
  DWORD fields = devMode.dmFields;
  // A size of its own needs both width and length flagged and positive, and it takes precedence
  // over any paper number.
  bool custom = (fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH) && devMode.dmPaperWidth > 0 &&
                devMode.dmPaperLength > 0;
  const StandardPaper* standard = (fields & DM_PAPERSIZE) ? FindStandardPaper(devMode.dmPaperSize) : nullptr;
  // Naming tries, in order: an explicit size, a standard paper of fixed size, a form found by the
  // DEVMODEA's form name, and finally that form name as it stands.
  if (custom) {
    // A size of its own keeps the name of the form it was chosen by, as long as the form still has that size.
    paper.name = "custom";
    if (fields & DM_FORMNAME) {
      auto form = forms(spooler::FormNameOf(devMode));
      // The form's microns divided by 100 are compared with the DEVMODEA's tenths of a millimetre:
      // a width of 210000 microns matches a dmPaperWidth of 2100.
      if (form && form->widthMicrons / 100 == devMode.dmPaperWidth &&
          form->lengthMicrons / 100 == devMode.dmPaperLength) {
        paper.name = form->name;
      }
    }
  } else if (standard && HasFixedSize(*standard)) {
    paper.name = standard->name;
  } else if (auto form = forms(spooler::FormNameOf(devMode))) {
    paper.name = form->name;
  } else {
    paper.name = spooler::FormNameOf(devMode);
  }
  return paper;
}

std::optional<std::vector<uint8_t>> ReadUserSettings(HANDLE printer) {
  auto buffer =
      Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) { return GetPrinterA(printer, 9, out, size, needed); });
  if (!buffer) return std::nullopt;
  // A call that needed no space, or a level 9 record without a DEVMODEA, both mean the user has no
  // settings of their own.
  if (buffer->empty()) return std::vector<uint8_t>();
  const auto* info = reinterpret_cast<const PRINTER_INFO_9A*>(buffer->data());
  if (!info->pDevMode) return std::vector<uint8_t>();
  const auto* bytes = reinterpret_cast<const uint8_t*>(info->pDevMode);
  return std::vector<uint8_t>(bytes, bytes + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
}

std::optional<std::vector<uint64_t>> ReadPrinterInfo2(HANDLE printer) {
  auto buffer =
      Fetch([&](LPBYTE out, DWORD size, LPDWORD needed) { return GetPrinterA(printer, 2, out, size, needed); });
  // An empty buffer also yields nothing, so every buffer returned is non-empty.
  if (!buffer || buffer->empty()) return std::nullopt;
  return buffer;
}

}  // namespace spooler_admin
