#pragma once
// The printer device context behind an HDC, for the GDI and GDI+ stand-ins (winapi/gdi, winapi/gdiplus):
// its paper, its driver, the print job's state and the drawing state that GDI calls set and restore.
// The system's own code uses only the handle and gdi.h.
#include <functional>
#include <memory>
#include <string>

#include "winapi/gdi/gdi.h"
#include "winapi/gdi/print_driver.h"
#include "winapi/spooler/printer_device.h"

namespace gdi {

// Everything a DC remembers between drawing calls. Drawing calls resolve it into each primitive they hand to
// the driver; the driver never sees it.
struct DcState {
  int stretchMode = BLACKONWHITE;
  int graphicsMode = GM_COMPATIBLE;
  XFORM worldTransform{1, 0, 0, 1, 0, 0};  // applied only in GM_ADVANCED; identity otherwise
  int mapMode = MM_TEXT;

  // Text state: the font, colours and alignment that TextOutA and GDI+ strings resolve.
  HGDIOBJ font = nullptr;  // the selected font object; CreatePrinterDC selects the stock font
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
};

// Resolves a DEVMODEA's paper for this DC's printer (ResetDCA); FALSE with the last error set.
using PaperResolver = std::function<BOOL(const DEVMODEA* devMode, PrinterDeviceSetup* out)>;

struct DeviceContext {
  std::string printerName;
  PaperResolver resolvePaper;
  PrinterDeviceSetup setup;       // the paper for the next page (changed by ResetDCA)
  PageSetup openPage;             // the paper of the open page, as the driver was told
  std::unique_ptr<PrintDriver> driver;  // never null; it alone knows where the print job is
  int jobId = 0;
  DriverResult lastFailure;  // the driver's last failure, for diagnostic lines of tests and benchmarks
  DcState state;
};

// Whether a page is open for drawing: the driver's own state, the only one there is.
inline bool PageOpen(const DeviceContext& dc) { return dc.driver->PageOpen(); }

// The live DC behind hdc, or null (last error ERROR_INVALID_HANDLE).
DeviceContext* FindDC(HDC hdc);

// Makes a DC that prints through `driver` on the paper `setup` describes; ResetDCA asks resolvePaper for new
// paper. CreateDCA calls this with the driver chosen by the printer's driver name and the spooler's resolver;
// tests call it with a recording driver and a resolver of their own. Never null.
HDC CreatePrinterDC(std::unique_ptr<PrintDriver> driver, const PrinterDeviceSetup& setup,
                    const std::string& printerName, PaperResolver resolvePaper);

// The driver's last failure message on this DC ("" when none), for diagnostic lines.
std::string LastDriverMessage(HDC hdc);

// True when some live DC has the object selected (DeleteObject refuses such objects).
bool IsSelectedInAnyDC(HGDIOBJ object);

// The world transform as a Matrix; the identity in GM_COMPATIBLE.
Matrix WorldMatrix(const DcState& state);
// Logical coordinates to page dots (origin at the paper's corner): the world transform, then the printing
// offset, because a printer DC's device origin is the printable area's corner.
Matrix LogicalToPageMatrix(const DeviceContext& dc);

// Hands one resolved primitive to the driver. FALSE when no page is open or the driver failed; the last
// error then says why (ERROR_INVALID_PARAMETER for misuse, ERROR_WRITE_FAULT for I/O).
BOOL SendPageOp(DeviceContext& dc, const PageOp& op);

// Maps a driver failure to the platform's last error.
void SetLastErrorFromDriver(const DriverResult& result);

}  // namespace gdi
