#include "render/convert_file.h"

#include "app/log_debug.h"
#include "printing/custom_form.h"
#include "printing/printer_presence.h"
#include "render/image_source.h"
#include "render/page_layout.h"
#include "watermark/draw_watermark.h"
#include "winapi/gdi/gdi.h"

namespace {

// The page's physical size in device units. A device context that cannot say (not a printer) is taken as an
// A4 page at 600 dots per inch, so fitting still has a page to fit to.
POINT PhysicalPageSize(HDC dc) {
  POINT size{0, 0};
  if (Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size) <= 0 || size.x <= 0 || size.y <= 0) size = POINT{4960, 7016};
  return size;
}

// Prints the loaded page as page number `pageNumber`. True when the printer took the page.
bool PrintPage(RunSettings& settings, HDC dc, const render::ImageSource& source, int pageNumber,
               const char* inputPath) {
  const int32_t pixelWidth = source.PixelWidth();
  const int32_t pixelHeight = source.PixelHeight();
  const int32_t resolutionX = render::EffectiveResolution(source.ResolutionX());
  const int32_t resolutionY = render::EffectiveResolution(source.ResolutionY());
  LogDebug(settings, "Convert page %d from '%s' file.\n", pageNumber, inputPath);

  if (settings.paper[0] == '\0') {
    render::PaperMm paper = render::PagePaperSize(pixelWidth, pixelHeight, resolutionX, resolutionY);
    SetPagePaperSize(dc, settings.printerName, settings.devModeHandle, paper.width, paper.height);
  }
  const POINT page = PhysicalPageSize(dc);
  const render::Placement place =
      render::PlaceImage(settings.imageLeft, settings.imageTop, settings.imageWidth, settings.imageHeight,
                         pixelWidth, pixelHeight, page.x, page.y);

  const bool started = StartPage(dc) > 0;
  source.StretchDraw(dc, place.left, place.top, place.width, place.height, SRCCOPY);
  DrawWatermark(dc, &settings.watermark);
  DrawWatermarkFile(dc, pageNumber, settings.watermarkFile);
  const bool ended = EndPage(dc) > 0;
  return started && ended;
}

}  // namespace

int ConvertFile(RunSettings& settings, const char* inputPath, const char* outputPath) {
  const render::ImageFormat format = render::FormatFromExtension(render::LowerExtension(inputPath));
  if (format == render::ImageFormat::Unknown) return 0;

  DOCINFOA docInfo{};
  docInfo.cbSize = 20;
  docInfo.lpszDocName = inputPath;
  docInfo.lpszOutput = outputPath;
  docInfo.lpszDatatype = nullptr;
  docInfo.fwType = 0;

  const bool ownDocument = settings.singleDocument == 0;
  HDC dc = nullptr;
  bool printed = true;  // stays true only while the printer takes everything it is given
  if (!ownDocument && settings.sharedDC) {
    dc = settings.sharedDC;
  } else {
    dc = GetPrinterDC(settings.printerName, &settings.devModeHandle, &settings.devNamesHandle);
    if (!dc) return 0;
    if (!ownDocument) settings.sharedDC = dc;
    // Pages still go to the device context when the document cannot start, as they always have, but the
    // file is then not reported as converted: its output was never written.
    if (StartDocA(dc, &docInfo) <= 0) printed = false;
  }

  render::ImageSource source;
  int pageCounter = 0;
  source.SelectFrame(0);
  bool loaded = source.LoadFile(inputPath, format);
  while (loaded) {
    ++pageCounter;
    if (!PrintPage(settings, dc, source, pageCounter, inputPath)) printed = false;
    if (pageCounter >= source.FrameCount()) break;
    source.SelectFrame(pageCounter);
    loaded = source.LoadFile(inputPath, format);
  }

  if (ownDocument) {
    if (EndDoc(dc) <= 0) printed = false;
    DeleteDC(dc);
  }
  return loaded && printed ? 1 : 0;
}
