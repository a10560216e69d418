#pragma once
// A spooler that behaves as the real one except where a test scripts a refusal or a failure; it also counts
// what it was asked. Install it with spooler::ScopedSpoolerBackend.
#include <optional>
#include <vector>

#include "winapi/kernel/last_error.h"
#include "winapi/spooler/info_packing.h"
#include "winapi/spooler/spooler_backend.h"

enum class FailingStep { none, addForm, sizeQuery, outBuffer, merge, level9Size, level9Get, level9Set };

class FakeSpooler : public spooler::ForwardingSpoolerBackend {
public:
  bool refuseAllAccess = false;           // opening with PRINTER_ALL_ACCESS: ERROR_ACCESS_DENIED
  bool refuseAdminister = false;          // opening with PRINTER_ACCESS_ADMINISTER in any form: ERROR_ACCESS_DENIED
  bool defaultAccessAdministers = false;  // opening without defaults gives full access
  bool failGetPrinter = false;            // GetPrinterA level 2 into a buffer fails
  bool noDevMode = false;                 // level 2 answers without pDevMode
  std::optional<spooler::PrinterRecord> printer;  // level 2 answers this record instead of the registry's
  FailingStep failing = FailingStep::none;
  // The next level 9 size queries answer the size of a record without settings, as they would have before
  // another process stored the user's settings between the size query and the read.
  int staleLevel9Sizes = 0;
  // The next AddForm calls find the form just added by another process (ERROR_FILE_EXISTS).
  int formsAddedByOthers = 0;
  // The next merges of settings that name a form find it just deleted by another process, which is about to
  // add it again.
  int formsDeletedByOthers = 0;
  int opens = 0;

  BOOL OpenPrinter(LPCSTR name, LPHANDLE handle, const PRINTER_DEFAULTSA* defaults) override {
    ++opens;
    ACCESS_MASK access = defaults ? defaults->DesiredAccess : 0;
    if ((refuseAllAccess && access == PRINTER_ALL_ACCESS) ||
        (refuseAdminister && (access & PRINTER_ACCESS_ADMINISTER))) {
      if (handle) *handle = nullptr;
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!defaults && defaultAccessAdministers) {
      PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      return target().OpenPrinter(name, handle, &all);
    }
    return target().OpenPrinter(name, handle, defaults);
  }

  BOOL GetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    if (level == 9 && failing == FailingStep::level9Size && !buffer) {
      if (needed) *needed = 0;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (level == 9 && failing == FailingStep::level9Get && buffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (level == 9 && !buffer && staleLevel9Sizes > 0) {
      --staleLevel9Sizes;
      if (needed) *needed = sizeof(PRINTER_INFO_9A);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    if (level != 2) return target().GetPrinter(handle, level, buffer, size, needed);
    if (failGetPrinter && buffer) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!printer && !noDevMode) return target().GetPrinter(handle, level, buffer, size, needed);
    spooler::PrinterRecord record = printer ? *printer : RealRecord(handle);
    if (noDevMode) record.devMode.clear();
    DWORD usable = buffer ? size : 0;
    return spooler::FinishPacking(spooler::PackPrinterInfo2(record, buffer, usable), usable, needed);
  }

  BOOL SetPrinter(HANDLE handle, DWORD level, LPBYTE info, DWORD command) override {
    if (level == 9 && failing == FailingStep::level9Set) return Fail(ERROR_ACCESS_DENIED);
    return target().SetPrinter(handle, level, info, command);
  }

  LONG DocumentProperties(HWND window, HANDLE handle, LPCSTR device, DEVMODEA* output, const DEVMODEA* input,
                          DWORD mode) override {
    if ((failing == FailingStep::sizeQuery && mode == 0) ||
        (failing == FailingStep::outBuffer && mode == DM_OUT_BUFFER) ||
        (failing == FailingStep::merge && mode == (DM_IN_BUFFER | DM_OUT_BUFFER))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (formsDeletedByOthers > 0 && mode == (DM_IN_BUFFER | DM_OUT_BUFFER) && input &&
        (input->dmFields & DM_FORMNAME)) {
      --formsDeletedByOthers;
      target().DeleteForm(handle, reinterpret_cast<const char*>(input->dmFormName));
    }
    return target().DocumentProperties(window, handle, device, output, input, mode);
  }

  BOOL AddForm(HANDLE handle, DWORD level, LPBYTE form) override {
    if (failing == FailingStep::addForm) return Fail(ERROR_NOT_SUPPORTED);
    if (formsAddedByOthers > 0) {
      // Another process adds the same form first.
      --formsAddedByOthers;
      target().AddForm(handle, level, form);
      return Fail(ERROR_FILE_EXISTS);
    }
    return target().AddForm(handle, level, form);
  }

private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }

  spooler::PrinterRecord RealRecord(HANDLE handle) {
    DWORD needed = 0;
    target().GetPrinter(handle, 2, nullptr, 0, &needed);
    std::vector<uint64_t> buffer((needed + 7) / 8);
    spooler::PrinterRecord record;
    if (!target().GetPrinter(handle, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return record;
    const auto& info = *reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    record.name = info.pPrinterName;
    record.driver = info.pDriverName;
    record.port = info.pPortName;
    if (info.pDevMode) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(info.pDevMode);
      record.devMode.assign(bytes, bytes + info.pDevMode->dmSize + info.pDevMode->dmDriverExtra);
    }
    return record;
  }
};
