#pragma once
// The print spooler's ANSI entry points: printers, their default settings, forms.
//
// Printers and forms live in the spooler registry in the state home (see docs/spooler.md); the spooler
// service must be running (winapi/services) for any printer to be opened. Every call goes through the
// current spooler backend (spooler_backend.h), which is the registry unless a test installed a fake.
// Failures return FALSE (or a negative/null result) and set the last error; nothing throws.
#include "platform_types/print_types.h"
#include "platform_types/win_types.h"

using ACCESS_MASK = DWORD;
using LPHANDLE = HANDLE*;
using SIZEL = SIZE;
using RECTL = RECT;

constexpr ACCESS_MASK SERVER_ACCESS_ADMINISTER = 0x00000001;
constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr ACCESS_MASK PRINTER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;

// DocumentPropertiesA modes.
constexpr DWORD DM_UPDATE = 1;
constexpr DWORD DM_COPY = 2;
constexpr DWORD DM_PROMPT = 4;
constexpr DWORD DM_MODIFY = 8;
constexpr DWORD DM_OUT_DEFAULT = DM_UPDATE;
constexpr DWORD DM_OUT_BUFFER = DM_COPY;
constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY;
constexpr LONG IDOK = 1;

// EnumPrintersA flags: the printers of this machine, those named by Name, and printer connections (there
// are none here: every printer is local).
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;

// FORM_INFO_1A.Flags
constexpr DWORD FORM_USER = 0x00000000;
constexpr DWORD FORM_BUILTIN = 0x00000001;
constexpr DWORD FORM_PRINTER = 0x00000002;

constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;

struct PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  DEVMODEA* pDevMode;
  ACCESS_MASK DesiredAccess;
};

struct PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  DEVMODEA* pDevMode;  // the printer's default settings: dmSize + dmDriverExtra bytes
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  LPVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

// The current user's own default settings for a printer (null: the user has none, the printer's apply).
struct PRINTER_INFO_9A {
  DEVMODEA* pDevMode;
};

// Sizes in thousandths of a millimetre.
struct FORM_INFO_1A {
  DWORD Flags;
  LPSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
};

// Opens a printer by its spooler name (case-insensitive). pDefault null asks for PRINTER_ACCESS_USE.
// PRINTER_ACCESS_ADMINISTER is refused (ERROR_ACCESS_DENIED) when the registry cannot be written.
// Unknown printer: ERROR_INVALID_PRINTER_NAME; spooler not running: RPC_S_SERVER_UNAVAILABLE.
BOOL OpenPrinterA(LPCSTR pPrinterName, LPHANDLE phPrinter, const PRINTER_DEFAULTSA* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);

// Levels 2 and 9. The record and everything it points to are packed into pPrinter; when cbBuf is too small
// (a null buffer included) the call fails with ERROR_INSUFFICIENT_BUFFER and *pcbNeeded holds the size.
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2 (needs PRINTER_ACCESS_ADMINISTER) replaces the printer's default settings with pDevMode, checked
// by the driver first (a paper it cannot resolve: ERROR_INVALID_PARAMETER, nothing changed). Level 9 sets
// (or with a null pDevMode removes) the current user's own defaults. Command must be 0. One transaction.
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);

// The driver's settings dialog without a dialog. fMode 0: the size of the printer's DEVMODEA in bytes
// (public part plus private driver bytes). DM_OUT_BUFFER: writes the current user's default settings to
// pDevModeOutput. DM_IN_BUFFER | DM_OUT_BUFFER: merges the members pDevModeInput names in dmFields into
// those defaults, as the driver checks them, and writes the result. IDOK on success, negative on failure.
LONG DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPCSTR pDeviceName, DEVMODEA* pDevModeOutput,
                         const DEVMODEA* pDevModeInput, DWORD fMode);

// Level 1. Forms are shared by all printers. Needs a handle opened with PRINTER_ACCESS_ADMINISTER. A name
// already present: ERROR_FILE_EXISTS; an empty name or one of more than 31 bytes (it could not be selected
// in dmFormName): ERROR_INVALID_FORM_NAME; a size not positive or an area outside it: ERROR_INVALID_FORM_SIZE.
BOOL AddFormA(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
// Removes a user form. Built-in forms cannot be deleted (ERROR_INVALID_PARAMETER); unknown: ERROR_INVALID_FORM_NAME.
BOOL DeleteFormA(HANDLE hPrinter, LPCSTR pFormName);
// Level 1, same buffer rule as GetPrinterA.
BOOL GetFormA(HANDLE hPrinter, LPCSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 1: every form, built-in ones first in paper-number order, then user forms by name.
BOOL EnumFormsA(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

// Installs a printer from a PRINTER_INFO_2A (level 2): pPrinterName, pDriverName (the XPS driver) and
// pPortName are required; pDevMode, when given, becomes its default after the driver checked it, else the
// driver's defaults apply. Returns a handle with PRINTER_ALL_ACCESS, null on failure
// (ERROR_PRINTER_ALREADY_EXISTS, ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_INVALID_PARAMETER).
HANDLE AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
// Removes the printer the handle names, with its users' settings. Needs PRINTER_ACCESS_ADMINISTER.
BOOL DeletePrinter(HANDLE hPrinter);

// Level 2: every printer of this machine, by name (ignoring case), packed as GetPrinterA packs one. Flags
// PRINTER_ENUM_LOCAL, or PRINTER_ENUM_NAME with a null or empty Name (this machine), list them all;
// PRINTER_ENUM_CONNECTIONS adds none. Another Name: ERROR_INVALID_NAME; another level: ERROR_INVALID_LEVEL;
// spooler not running: RPC_S_SERVER_UNAVAILABLE. When cbBuf is too small the call fails with
// ERROR_INSUFFICIENT_BUFFER, *pcbNeeded holds the size and *pcReturned is 0.
BOOL EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);

constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
