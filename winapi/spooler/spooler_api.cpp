// The entry points: each forwards to the backend in force.
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/spooler_backend.h"

namespace spooler {

namespace {
// The installed backend as a reference to a function-local pointer, so SetSpoolerBackend can
// assign through it; null means none is installed.
SpoolerBackend*& Current() {
  static SpoolerBackend* backend = nullptr;
  return backend;
}
// Falls back to the registry backend whenever no backend is installed.
SpoolerBackend& Backend() { return Current() ? *Current() : RegistrySpooler(); }
}  // namespace

// Returns the previous backend so a caller can put it back later; passing null returns every entry
// point to the registry backend.
SpoolerBackend* SetSpoolerBackend(SpoolerBackend* backend) {
  SpoolerBackend* old = Current();
  Current() = backend;
  return old;
}

// The target is fixed at construction: a null target means the registry backend, and a later
// SetSpoolerBackend does not change where this object forwards.
ForwardingSpoolerBackend::ForwardingSpoolerBackend(SpoolerBackend* target)
    : target_(target ? target : &RegistrySpooler()) {}
// Each member passes its arguments to target_ unchanged and returns its result unchanged; the same
// holds for every forwarding member below.
BOOL ForwardingSpoolerBackend::OpenPrinter(LPCSTR name, LPHANDLE printer, const PRINTER_DEFAULTSA* defaults) {
  return target_->OpenPrinter(name, printer, defaults);
}
BOOL ForwardingSpoolerBackend::ClosePrinter(HANDLE printer) { return target_->ClosePrinter(printer); }
BOOL ForwardingSpoolerBackend::GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                                          LPDWORD needed) {
  return target_->GetPrinter(printer, level, buffer, size, needed);
}
BOOL ForwardingSpoolerBackend::SetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  return target_->SetPrinter(printer, level, info, command);
}
LONG ForwardingSpoolerBackend::DocumentProperties(HWND window, HANDLE printer, LPCSTR device, DEVMODEA* output,
                                                  const DEVMODEA* input, DWORD mode) {
  return target_->DocumentProperties(window, printer, device, output, input, mode);
}
BOOL ForwardingSpoolerBackend::AddForm(HANDLE printer, DWORD level, LPBYTE form) {
  return target_->AddForm(printer, level, form);
}
BOOL ForwardingSpoolerBackend::DeleteForm(HANDLE printer, LPCSTR name) { return target_->DeleteForm(printer, name); }
BOOL ForwardingSpoolerBackend::GetForm(HANDLE printer, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                       LPDWORD needed) {
  return target_->GetForm(printer, name, level, buffer, size, needed);
}
BOOL ForwardingSpoolerBackend::EnumForms(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                                         LPDWORD returned) {
  return target_->EnumForms(printer, level, buffer, size, needed, returned);
}
HANDLE ForwardingSpoolerBackend::AddPrinter(LPSTR server, DWORD level, LPBYTE info) {
  return target_->AddPrinter(server, level, info);
}
BOOL ForwardingSpoolerBackend::DeletePrinter(HANDLE printer) { return target_->DeletePrinter(printer); }
BOOL ForwardingSpoolerBackend::EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                            LPDWORD needed, LPDWORD returned) {
  return target_->EnumPrinters(flags, name, level, buffer, size, needed, returned);
}
BOOL ForwardingSpoolerBackend::GetDeviceSetup(const char* device, const DEVMODEA* devMode,
                                              PrinterDeviceSetup* out) {
  return target_->GetDeviceSetup(device, devMode, out);
}

}  // namespace spooler

using spooler::Backend;

// Each entry point looks up the backend at call time, so a backend installed by SetSpoolerBackend
// applies from the next call on, and a handle is handled by whichever backend is current at that
// call.
BOOL OpenPrinterA(LPCSTR pPrinterName, LPHANDLE phPrinter, const PRINTER_DEFAULTSA* pDefault) {
  return Backend().OpenPrinter(pPrinterName, phPrinter, pDefault);
}
BOOL ClosePrinter(HANDLE hPrinter) { return Backend().ClosePrinter(hPrinter); }
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Backend().GetPrinter(hPrinter, Level, pPrinter, cbBuf, pcbNeeded);
}
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  return Backend().SetPrinter(hPrinter, Level, pPrinter, Command);
}
LONG DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPCSTR pDeviceName, DEVMODEA* pDevModeOutput,
                         const DEVMODEA* pDevModeInput, DWORD fMode) {
  return Backend().DocumentProperties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
}
BOOL AddFormA(HANDLE hPrinter, DWORD Level, LPBYTE pForm) { return Backend().AddForm(hPrinter, Level, pForm); }
BOOL DeleteFormA(HANDLE hPrinter, LPCSTR pFormName) { return Backend().DeleteForm(hPrinter, pFormName); }
BOOL GetFormA(HANDLE hPrinter, LPCSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Backend().GetForm(hPrinter, pFormName, Level, pForm, cbBuf, pcbNeeded);
}
BOOL EnumFormsA(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Backend().EnumForms(hPrinter, Level, pForm, cbBuf, pcbNeeded, pcReturned);
}
HANDLE AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) { return Backend().AddPrinter(pName, Level, pPrinter); }
BOOL DeletePrinter(HANDLE hPrinter) { return Backend().DeletePrinter(hPrinter); }
BOOL EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  return Backend().EnumPrinters(Flags, Name, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}
// Goes through the same backend selection as the ANSI entry points, so an installed backend also
// answers device setup queries.
BOOL GetPrinterDeviceSetup(const char* device, const DEVMODEA* devMode, PrinterDeviceSetup* out) {
  return Backend().GetDeviceSetup(device, devMode, out);
}
