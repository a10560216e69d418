#pragma once
// The seam behind the spooler's entry points. OpenPrinterA and the others call the current backend: the
// registry in the state home, or a scripted fake that a test installs to reach failure paths (a printer
// that refuses administrator access, fails GetPrinterA, has no pDevMode). Production code never installs one.
#include "winapi/spooler/printer_device.h"
#include "winapi/spooler/spooler.h"

namespace spooler {

class SpoolerBackend {
public:
  virtual ~SpoolerBackend() = default;
  virtual BOOL OpenPrinter(LPCSTR name, LPHANDLE printer, const PRINTER_DEFAULTSA* defaults) = 0;
  virtual BOOL ClosePrinter(HANDLE printer) = 0;
  virtual BOOL GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
  virtual BOOL SetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) = 0;
  virtual LONG DocumentProperties(HWND window, HANDLE printer, LPCSTR device, DEVMODEA* output,
                                  const DEVMODEA* input, DWORD mode) = 0;
  virtual BOOL AddForm(HANDLE printer, DWORD level, LPBYTE form) = 0;
  virtual BOOL DeleteForm(HANDLE printer, LPCSTR name) = 0;
  virtual BOOL GetForm(HANDLE printer, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) = 0;
  virtual BOOL EnumForms(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) = 0;
  virtual HANDLE AddPrinter(LPSTR server, DWORD level, LPBYTE info) = 0;
  virtual BOOL DeletePrinter(HANDLE printer) = 0;
  virtual BOOL EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned) = 0;
  virtual BOOL GetDeviceSetup(const char* device, const DEVMODEA* devMode, PrinterDeviceSetup* out) = 0;
};

// Forwards every call to another backend (by default the registry); a fake overrides only what it scripts.
class ForwardingSpoolerBackend : public SpoolerBackend {
public:
  explicit ForwardingSpoolerBackend(SpoolerBackend* target = nullptr);
  BOOL OpenPrinter(LPCSTR name, LPHANDLE printer, const PRINTER_DEFAULTSA* defaults) override;
  BOOL ClosePrinter(HANDLE printer) override;
  BOOL GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;
  BOOL SetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command) override;
  LONG DocumentProperties(HWND window, HANDLE printer, LPCSTR device, DEVMODEA* output, const DEVMODEA* input,
                          DWORD mode) override;
  BOOL AddForm(HANDLE printer, DWORD level, LPBYTE form) override;
  BOOL DeleteForm(HANDLE printer, LPCSTR name) override;
  BOOL GetForm(HANDLE printer, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override;
  BOOL EnumForms(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                 LPDWORD returned) override;
  HANDLE AddPrinter(LPSTR server, DWORD level, LPBYTE info) override;
  BOOL DeletePrinter(HANDLE printer) override;
  BOOL EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                    LPDWORD returned) override;
  BOOL GetDeviceSetup(const char* device, const DEVMODEA* devMode, PrinterDeviceSetup* out) override;

protected:
  SpoolerBackend& target() { return *target_; }

private:
  SpoolerBackend* target_;
};

// The real spooler over the registry in the state home. Static storage.
SpoolerBackend& RegistrySpooler();
// Installs `backend` (null: the registry again) and returns the one in force before. Not thread-safe.
SpoolerBackend* SetSpoolerBackend(SpoolerBackend* backend);

// Installs a backend for the lifetime of the object.
class ScopedSpoolerBackend {
public:
  explicit ScopedSpoolerBackend(SpoolerBackend* backend) : old_(SetSpoolerBackend(backend)) {}
  ~ScopedSpoolerBackend() { SetSpoolerBackend(old_); }
  ScopedSpoolerBackend(const ScopedSpoolerBackend&) = delete;
  ScopedSpoolerBackend& operator=(const ScopedSpoolerBackend&) = delete;

private:
  SpoolerBackend* old_;
};

}  // namespace spooler
