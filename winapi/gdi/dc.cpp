/*
 * Keeps every printer device context in one process-wide table and implements the DC calls on top
 * of it: creation, lookup, reset, deletion, escapes, capabilities and the document and page
 * sequence. Each public call first goes through FindDC, which sets ERROR_INVALID_HANDLE for an
 * unknown handle, then works on the DeviceContext's setup, state or driver. Job and page order is
 * not checked here: StartDocA, StartPage, EndPage, EndDoc and AbortDoc pass straight to the
 * driver. When the driver fails, Fail records its DriverResult in lastFailure and maps it to the
 * last error.
 */
#include "winapi/gdi/dc.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "winapi/gdi/encoded_bits.h"
#include "winapi/gdi/gdi_object.h"
#include "winapi/gdi/transform.h"
#include "winapi/kernel/last_error.h"

namespace gdi {
namespace {

// DC handles are counters, not addresses, so a deleted DC's handle is never mistaken for a live one.
struct DcTable {
  // Owns each DeviceContext; erasing an entry in DeleteDC destroys the DC together with its
  // driver.
  std::map<uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  // Grows by 4 per DC and is never lowered, so the first DC gets 0x10000, the second 0x10004, and
  // a deleted handle is not handed out again.
  uintptr_t next = 0x10000;
  // Shared by all DCs, so job numbers rise across the whole process; a StartDocA that fails takes
  // no number.
  int nextJobId = 1;
};

DcTable& Table() {
  static DcTable table;
  return table;
}

// Copies only paper size and resolution for the driver; the printing offsets and printable extents
// stay in the DC's setup.
PageSetup PageFromSetup(const PrinterDeviceSetup& setup) {
  PageSetup page;
  page.widthDots = setup.paperWidthDots;
  page.heightDots = setup.paperHeightDots;
  page.dpiX = setup.dpiX;
  page.dpiY = setup.dpiY;
  return page;
}

// Returns false so that callers can write `return Fail(...), SP_ERROR` in one statement;
// lastFailure is what LastDriverMessage later reports.
bool Fail(DeviceContext& dc, const DriverResult& result) {
  dc.lastFailure = result;
  SetLastErrorFromDriver(result);
  return false;
}

}  // namespace

DeviceContext* FindDC(HDC hdc) {
  DcTable& table = Table();
  auto it = table.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == table.dcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// The handle is the table key cast to HDC. The new DC starts with the stock font selected, so
// IsSelectedInAnyDC reports the stock font as selected while any DC lives.
HDC CreatePrinterDC(std::unique_ptr<PrintDriver> driver, const PrinterDeviceSetup& setup,
                    const std::string& printerName, PaperResolver resolvePaper) {
  auto dc = std::make_unique<DeviceContext>();
  dc->printerName = printerName;
  dc->resolvePaper = std::move(resolvePaper);
  dc->setup = setup;
  dc->driver = std::move(driver);
  dc->state.font = StockFont();
  DcTable& table = Table();
  uintptr_t key = table.next;
  table.next += 4;
  table.dcs[key] = std::move(dc);
  return reinterpret_cast<HDC>(key);
}

// Looks the handle up directly rather than through FindDC, so an unknown handle yields "" without
// changing the last error.
std::string LastDriverMessage(HDC hdc) {
  auto it = Table().dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == Table().dcs.end() ? std::string() : it->second->lastFailure.message;
}

// Only the font slot is compared, because it is the only object handle a DcState holds.
bool IsSelectedInAnyDC(HGDIOBJ object) {
  for (const auto& entry : Table().dcs) {
    if (entry.second->state.font == object) return true;
  }
  return false;
}

Matrix WorldMatrix(const DcState& state) {
  return state.graphicsMode == GM_ADVANCED ? FromXform(state.worldTransform) : Matrix{};
}

// The world transform combined with a translation by the printing offset: with the identity
// transform and an offset of (100, 150), logical (0, 0) lands on page dot (100, 150).
Matrix LogicalToPageMatrix(const DeviceContext& dc) {
  Matrix offset;
  offset.dx = dc.setup.offsetXDots;
  offset.dy = dc.setup.offsetYDots;
  return Multiply(WorldMatrix(dc.state), offset);
}

// Ok leaves the last error untouched. Io uses the errno mapping when the driver gave a system
// error, else ERROR_WRITE_FAULT.
void SetLastErrorFromDriver(const DriverResult& result) {
  switch (result.status) {
    case DriverStatus::Ok:
      return;
    case DriverStatus::Io:
      SetLastError(result.systemError != 0 ? ErrorFromErrno(result.systemError) : ERROR_WRITE_FAULT);
      return;
    case DriverStatus::Limit:
      SetLastError(ERROR_FILE_TOO_LARGE);
      return;
    case DriverStatus::InvalidState:
      SetLastError(ERROR_INVALID_PARAMETER);
      return;
    case DriverStatus::NoPages:
      SetLastError(ERROR_NO_DATA);
      return;
  }
}

// The page check comes before the driver sees the op; that misuse sets ERROR_INVALID_PARAMETER but
// is not stored in lastFailure, only driver failures are.
BOOL SendPageOp(DeviceContext& dc, const PageOp& op) {
  if (!PageOpen(dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DriverResult result = dc.driver->Draw(op);
  return result.ok() ? TRUE : (Fail(dc, result), FALSE);
}

}  // namespace gdi

using gdi::DeviceContext;

// Refuses while a page is open, so the open page keeps its paper; setup is replaced only after
// resolvePaper succeeds, leaving the DC unchanged on any failure. A DC made with an empty resolver
// cannot be reset.
HDC ResetDCA(HDC hdc, const DEVMODEA* initData) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return nullptr;
  if (initData == nullptr || gdi::PageOpen(*dc) || !dc->resolvePaper) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PrinterDeviceSetup setup;
  if (!dc->resolvePaper(initData, &setup)) return nullptr;
  dc->setup = setup;
  return hdc;
}

BOOL DeleteDC(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return FALSE;
  // An unfinished job is abandoned, never committed: a half-printed document must not replace a good file.
  if (dc->driver->DocumentOpen()) dc->driver->AbortDoc();
  // Runs after the abort, so the driver is still alive when it abandons the job.
  gdi::Table().dcs.erase(reinterpret_cast<uintptr_t>(hdc));
  return TRUE;
}

int Escape(HDC hdc, int escape, int cbInput, LPCSTR inData, LPVOID outData) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return -1;
  switch (escape) {
    case QUERYESCSUPPORT: {
      // Reads the first int of the input; input shorter than an int counts as "not supported" and
      // sets no last error.
      if (inData == nullptr || cbInput < static_cast<int>(sizeof(int))) return 0;
      int asked = 0;
      memcpy(&asked, inData, sizeof asked);
      return asked == QUERYESCSUPPORT || asked == GETPHYSPAGESIZE || asked == GETPRINTINGOFFSET ||
                     asked == CHECKJPEGFORMAT || asked == CHECKPNGFORMAT || asked == CHECKCCITTFAXFORMAT
                 ? 1
                 : 0;
    }
    case CHECKJPEGFORMAT:
    case CHECKPNGFORMAT:
    case CHECKCCITTFAXFORMAT: {
      if (inData == nullptr || cbInput <= 0 || outData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      const DWORD compression = escape == CHECKJPEGFORMAT ? BI_JPEG : escape == CHECKPNGFORMAT ? BI_PNG : BI_CCITTFAX;
      gdi::EncodedImage image;
      // Width and height are 0 because the escape does not know them. takes is 1 only when the
      // bytes parse and the driver accepts the image; the escape itself returns 1 either way, the
      // answer being in outData.
      const DWORD takes = gdi::DescribeEncodedBits(compression, reinterpret_cast<const uint8_t*>(inData),
                                                   static_cast<size_t>(cbInput), 0, 0, image) &&
                                  dc->driver && dc->driver->TakesEncoded(image)
                              ? 1
                              : 0;
      // outData must hold a whole DWORD; the call is not given its size.
      memcpy(outData, &takes, sizeof takes);
      return 1;
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (outData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      POINT point;
      // Reads setup, the paper for the next page, so after ResetDCA these answers can differ from
      // the page already open.
      if (escape == GETPHYSPAGESIZE) {
        point = {dc->setup.paperWidthDots, dc->setup.paperHeightDots};
      } else {
        point = {dc->setup.offsetXDots, dc->setup.offsetYDots};
      }
      memcpy(outData, &point, sizeof point);
      return 1;
    }
    default:
      return 0;
  }
}

int GetDeviceCaps(HDC hdc, int index) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return 0;
  const PrinterDeviceSetup& s = dc->setup;
  switch (index) {
    case HORZRES:
      return s.printableWidthDots;
    case VERTRES:
      return s.printableHeightDots;
    case HORZSIZE:
      // Dots to millimetres, rounded to nearest: 4800 dots at 600 dpi is 203.2 mm, plus 0.5
      // truncates to 203. A zero or negative dpi gives 0 instead of dividing.
      return s.dpiX > 0 ? static_cast<int>(s.printableWidthDots * 25.4 / s.dpiX + 0.5) : 0;
    case VERTSIZE:
      return s.dpiY > 0 ? static_cast<int>(s.printableHeightDots * 25.4 / s.dpiY + 0.5) : 0;
    case LOGPIXELSX:
      return s.dpiX;
    case LOGPIXELSY:
      return s.dpiY;
    case PHYSICALWIDTH:
      return s.paperWidthDots;
    case PHYSICALHEIGHT:
      return s.paperHeightDots;
    case PHYSICALOFFSETX:
      return s.offsetXDots;
    case PHYSICALOFFSETY:
      return s.offsetYDots;
    // Fixed answers that do not depend on the driver or the paper.
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case TECHNOLOGY:
      return DT_RASPRINTER;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHDIB;
    default:
      return 0;
  }
}

int StartDocA(HDC hdc, const DOCINFOA* docInfo) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return SP_ERROR;
  // lpszOutput is required because the driver writes to that file; a null document name becomes
  // "".
  if (docInfo == nullptr || docInfo->lpszOutput == nullptr || docInfo->lpszOutput[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::string docName = docInfo->lpszDocName != nullptr ? docInfo->lpszDocName : "";
  gdi::DriverResult result = dc->driver->StartDoc(docName, docInfo->lpszOutput);
  if (!result.ok()) return gdi::Fail(*dc, result), SP_ERROR;
  // Assigned only after the driver has started, so a failed start leaves jobId as it was.
  dc->jobId = gdi::Table().nextJobId++;
  return dc->jobId;
}

int StartPage(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return SP_ERROR;
  // The paper is taken from the current setup and stored in openPage only when the driver accepts
  // the page. Whether a document is open or a page is already open is for the driver to judge.
  gdi::PageSetup page = gdi::PageFromSetup(dc->setup);
  gdi::DriverResult result = dc->driver->StartPage(page);
  if (!result.ok()) return gdi::Fail(*dc, result), SP_ERROR;
  dc->openPage = page;
  return 1;
}

int EndPage(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return SP_ERROR;
  // Order errors, such as no open page, come back from the driver as a failed result.
  gdi::DriverResult result = dc->driver->EndPage();
  if (!result.ok()) return gdi::Fail(*dc, result), SP_ERROR;
  return 1;
}

int EndDoc(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return SP_ERROR;
  gdi::DriverResult result = dc->driver->EndDoc();
  if (!result.ok()) return gdi::Fail(*dc, result), SP_ERROR;
  return 1;
}

int AbortDoc(HDC hdc) {
  DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return SP_ERROR;
  gdi::DriverResult result = dc->driver->AbortDoc();
  if (!result.ok()) return gdi::Fail(*dc, result), SP_ERROR;
  return 1;
}
