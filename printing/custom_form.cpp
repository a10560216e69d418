#include "printing/custom_form.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "options/terminal_printer.h"
#include "printing/printer_info.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/broadcast.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/kernel/last_error.h"
#include "winapi/kernel/version.h"
#include "winapi/papers/standard_papers.h"
#include "platform_types/print_types.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/state_home.h"

namespace printing {

namespace {

constexpr size_t kFormNameCapacity = 1024;
constexpr DWORD kSlack = 100;  // extra room in the working buffers, as drivers may write a little more

// Each message is printed as it is and ends its line, so that the messages of many pages, and the lines
// printed after them, stay one to a line; flushed so they keep their place among the other lines of the run.
void Say(const char* text) { options::Terminal().OutShown(std::string(text) + "\n"); }

// Thousandths of a millimetre, cut toward zero; 0 (which the spooler refuses) when out of range.
LONG ToMicrons(float millimetres) {
  float microns = millimetres * 1000.0f;
  if (!std::isfinite(microns) || microns <= 0.0f || microns >= 2147483647.0f) return 0;
  return static_cast<LONG>(microns);
}

// dmFormName holds 31 characters and its terminator; a longer name is cut (the spooler refuses to register
// such a name, so this only matters after that failure was reported).
void CopyFormName(DEVMODEA* devMode, const char* formName) {
  std::memset(devMode->dmFormName, 0, sizeof devMode->dmFormName);
  std::memcpy(devMode->dmFormName, formName, strnlen(formName, sizeof devMode->dmFormName - 1));
}

// Deletes the form of that name and adds it anew. Another run printing a page of the same size may add the
// same form between the two steps; the form it added is then replaced in turn, a few times at most.
bool ReplaceForm(HANDLE printer, FORM_INFO_1A& form) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    DeleteFormA(printer, form.pName);
    if (AddFormA(printer, 1, reinterpret_cast<LPBYTE>(&form))) return true;
    if (attempt == kAttempts || GetLastError() != ERROR_FILE_EXISTS) return false;
  }
}

// True when the spooler knows a form of that name; a failed lookup for another reason counts as known, so
// nothing is added on a guess.
bool FormIsKnown(HANDLE printer, const char* name) {
  DWORD needed = 0;
  if (GetFormA(printer, name, 1, nullptr, 0, &needed)) return true;
  return GetLastError() != ERROR_INVALID_FORM_NAME;
}

// Makes the form the paper of the settings in devMode. Another run printing a page of the same size deletes
// and adds this form again; a merge that falls between its two steps finds no form of that name. The merge is
// then asked again, a few times at most, after putting the form back if it is still missing (whichever run
// adds it, it has this size).
bool MergeForm(HANDLE printer, const char* printerName, FORM_INFO_1A& form, DEVMODEA* devMode) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (DocumentPropertiesA(nullptr, printer, printerName, devMode, devMode, DM_IN_BUFFER | DM_OUT_BUFFER) >= 0) {
      return true;
    }
    if (attempt == kAttempts) return false;
    if (!FormIsKnown(printer, form.pName)) {
      AddFormA(printer, 1, reinterpret_cast<LPBYTE>(&form));  // ERROR_FILE_EXISTS: the other run was first
    }
  }
}

int AddFormNt(const char* printerName, const char* formName, float widthMm, float heightMm) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterA(printerName, &printer, &defaults)) {
    char text[512];
    std::snprintf(text, sizeof text, "Failed to open the %s printer, System error number: %d", printerName,
                  static_cast<int>(GetLastError()));
    Say(text);
    return 0;
  }
  LONG cx = ToMicrons(widthMm);
  LONG cy = ToMicrons(heightMm);
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>(formName), {cx, cy}, {0, 0, cx, cy}};
  if (!ReplaceForm(printer, form)) {
    const DWORD error = GetLastError();
    char text[1600];
    std::snprintf(text, sizeof text, "Failed to add the custom paper size %s to the printer %s, System error number: %d",
                  formName, printerName, static_cast<int>(error));
    Say(text);
    SetLastError(error);
    ClosePrinter(printer);
    return 0;
  }
  LONG devModeSize = DocumentPropertiesA(nullptr, printer, printerName, nullptr, nullptr, 0);
  if (devModeSize <= 0) {
    Say("Cannot get the size of the DEVMODE structure.");
    ClosePrinter(printer);
    return 0;
  }
  // 8-byte units keep the DEVMODEA aligned.
  std::vector<uint64_t> devModeBuffer((static_cast<size_t>(devModeSize) + kSlack + 7) / 8);
  auto* devMode = reinterpret_cast<DEVMODEA*>(devModeBuffer.data());
  if (DocumentPropertiesA(nullptr, printer, printerName, devMode, nullptr, DM_OUT_BUFFER) < 0) {
    Say("Cannot get the DEVMODE structure.");
    ClosePrinter(printer);
    return 0;
  }
  devMode->dmFields = DM_FORMNAME;
  CopyFormName(devMode, formName);
  if (!MergeForm(printer, printerName, form, devMode)) {
    Say("Unable to set the orientation setting for this printer.");
    ClosePrinter(printer);
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(printer, 9, nullptr, 0, &needed);
  if (needed == 0) {
    Say("GetPrinter failed. Couldn't get the # bytes needed for shared PRINTER_INFO_9 structure");
    ClosePrinter(printer);
    return 0;
  }
  std::vector<uint64_t> infoBuffer;
  if (!ReadPrinterInfo(printer, 9, needed, kSlack, infoBuffer)) {
    Say("GetPrinter failed. Couldn't get the shared PRINTER_INFO_9 structure");
    ClosePrinter(printer);
    return 0;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_9A*>(infoBuffer.data());
  info->pDevMode = devMode;
  if (!SetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(info), 0)) {
    Say("SetPrinter() failed.  Couldn't set the printer settings");
    ClosePrinter(printer);
    return 0;
  }
  SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, nullptr);
  ClosePrinter(printer);
  return 1;
}

// The 9x family has no user forms: a device context of the printer is given the size instead.
int SetPaperSize9x(const char* printerName, float widthMm, float heightMm) {
  DEVMODEA devMode{};
  HDC dc = CreateDCA(nullptr, printerName, nullptr, &devMode);
  if (!dc) return 1;
  devMode.dmFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  devMode.dmPaperSize = DMPAPER_USER;
  devMode.dmPaperWidth = static_cast<SHORT>(static_cast<uint16_t>(ToMicrons(widthMm) / 100));
  devMode.dmPaperLength = static_cast<SHORT>(static_cast<uint16_t>(ToMicrons(heightMm) / 100));
  ResetDCA(dc, &devMode);
  DeleteDC(dc);
  return 1;
}

}  // namespace

int AddCustomPaperForm(const char* printerName, const char* formName, float widthMm, float heightMm) {
  if (GetVersion() & 0x80000000u) return SetPaperSize9x(printerName, widthMm, heightMm);
  return AddFormNt(printerName, formName, widthMm, heightMm);
}

int SetPagePaperSize(HDC dc, const char* printerName, HGLOBAL devModeHandle, int widthMm, int heightMm,
                     RegisteredForm& last) {
  if (!devModeHandle) return 0;
  auto* devMode = static_cast<DEVMODEA*>(GlobalLock(devModeHandle));
  if (!devMode) return 0;
  char formName[kFormNameCapacity] = {};
  std::snprintf(formName, sizeof formName, "Quillan %dx%d mm", widthMm, heightMm);
  const std::string stateHome = spooler::StateHome();
  const bool registered = last.stateHome == stateHome && last.printer == printerName && last.form == formName;
  if (!registered) {
    last = RegisteredForm{};
    if (!AddCustomPaperForm(printerName, formName, static_cast<float>(widthMm), static_cast<float>(heightMm))) {
      // The caller learns why from the last error, which unlocking the block would clear.
      const DWORD error = GetLastError();
      GlobalUnlock(devModeHandle);
      SetLastError(error);
      return 0;
    }
    last = RegisteredForm{stateHome, printerName, formName};
  }
  long long widthTenths = static_cast<long long>(widthMm) * 10;
  long long lengthTenths = static_cast<long long>(heightMm) * 10;
  devMode->dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  devMode->dmPaperSize = 0;
  if (widthTenths <= 32767 && lengthTenths <= 32767) {
    devMode->dmPaperWidth = static_cast<SHORT>(widthTenths);
    devMode->dmPaperLength = static_cast<SHORT>(lengthTenths);
  } else {
    // The 16-bit lengths would wrap to a wrong paper; the form just registered has the exact size.
    devMode->dmFields &= ~(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
    devMode->dmFields |= DM_FORMNAME;
    devMode->dmPaperWidth = 0;
    devMode->dmPaperLength = 0;
    CopyFormName(devMode, formName);
  }
  ResetDCA(dc, devMode);
  GlobalUnlock(devModeHandle);
  return 1;
}

}  // namespace printing
