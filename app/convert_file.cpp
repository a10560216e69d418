#include "app/convert_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/progress_line.h"
#include "app/user_notice.h"
#include "imaging/decoders.h"
#include "printing/custom_form.h"
#include "printing/debug_log.h"
#include "printing/printer_presence.h"
#include "render/image_source.h"
#include "render/page_layout.h"
#include "watermark/draw_watermark.h"
#include "winapi/gdi/dc.h"
#include "winapi/gdi/gdi.h"

namespace app {

using printing::LogDebug;

namespace {

// The page the image is placed on, in device units. A device context that cannot say (not a printer) is taken
// as an A4 page at 600 dots per inch, so fitting still has a page to fit to.
POINT PageToPlaceOn(HDC dc) {
  POINT size = PhysicalPageSize(dc);
  if (size.x <= 0 || size.y <= 0) size = POINT{4960, 7016};
  return size;
}

// Why a file without a known image extension is not converted.
void TellNotConverted(const char* inputPath, const std::string& extension) {
  struct stat status {};
  if (stat(inputPath, &status) == 0 && S_ISDIR(status.st_mode)) {
    TellUser(inputPath, "is a folder, not an image file");
  } else if (extension.empty()) {
    TellUser(inputPath, "has no extension; this program converts files ending in %s",
             render::ConvertedExtensions().c_str());
  } else {
    TellUser(inputPath, "files ending in \".%s\" are not converted; this program converts %s", extension.c_str(),
             render::ConvertedExtensions().c_str());
  }
}

// A page of the file that could not be decoded, with the decoder's reason when it gave one. The reason begins
// with the page when the decoder names it; the line names the page already.
void TellUndecodedPage(const char* inputPath, int pageNumber) {
  std::string reason = imaging::LastDecodeError();
  const std::string page = "page " + std::to_string(pageNumber) + ": ";
  if (reason.rfind(page, 0) == 0) reason.erase(0, page.size());
  if (reason.empty()) {
    TellUser(inputPath, "page %d could not be decoded", pageNumber);
  } else {
    TellUser(inputPath, "page %d could not be decoded: %s", pageNumber, reason.c_str());
  }
}

}  // namespace

void TellUnloadable(const char* inputPath) {
  struct stat status {};
  if (stat(inputPath, &status) != 0) {
    TellUser(inputPath, "%s", FileProblem(errno));
    return;
  }
  if (S_ISDIR(status.st_mode)) {
    TellUser(inputPath, "is a folder, not an image file");
    return;
  }
  const int fd = open(inputPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    TellUser(inputPath, "cannot be read: %s", FileProblem(errno));
    return;
  }
  close(fd);
  if (status.st_size == 0) {
    TellUser(inputPath, "the file is empty");
    return;
  }
  // A decoder that recognised the file and then refused it has said why (a page over the size limit, a kind of
  // page it does not read); that is more use than a guess.
  const std::string& reason = imaging::LastDecodeError();
  if (!reason.empty()) {
    TellUser(inputPath, "cannot be converted: %s", reason.c_str());
    return;
  }
  TellUser(inputPath, "no decoder accepts its content: it is not an image this program reads, or it is damaged");
}

void TellUnwritable(HDC dc, const char* outputPath) {
  // A document that got no page is not written; each of its inputs has told why it gave none.
  const gdi::DeviceContext* context = gdi::FindDC(dc);
  if (context && context->lastFailure.status == gdi::DriverStatus::InvalidState) return;
  static std::string told;
  if (told == outputPath) return;
  told = outputPath;
  std::string reason = gdi::LastDriverMessage(dc);
  // The driver names the file itself; the line names it already.
  const std::string prefix = std::string("cannot write \"") + outputPath + "\": ";
  if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
  if (reason.empty()) reason = "the printer refused the document";
  TellUser(outputPath, "cannot be written: %s", reason.c_str());
}

namespace {

// Prints the loaded page as page number `pageNumber`. True when the printer took the page.
bool PrintPage(const RunSettings& settings, const RunState& run, HDC dc, const render::ImageSource& source,
               int pageNumber, const char* inputPath, const char* outputPath) {
  const int32_t pixelWidth = source.PixelWidth();
  const int32_t pixelHeight = source.PixelHeight();
  const int32_t resolutionX = render::EffectiveResolution(source.ResolutionX());
  const int32_t resolutionY = render::EffectiveResolution(source.ResolutionY());
  LogDebug(settings.debug, "Convert page %d from '%s' file.\n", pageNumber, inputPath);

  if (run.paper[0] == '\0') {
    render::PaperMm paper = render::PagePaperSize(pixelWidth, pixelHeight, resolutionX, resolutionY);
    printing::SetPagePaperSize(dc, run.printerName, run.devModeHandle, paper.width, paper.height);
  }
  const POINT page = PageToPlaceOn(dc);
  const render::Placement place =
      render::PlacePageImage(settings.imageLeft, settings.imageTop, settings.imageWidth, settings.imageHeight,
                             pixelWidth, pixelHeight, page.x, page.y);

  const bool started = StartPage(dc) > 0;
  const bool drawn = source.StretchDraw(dc, place.left, place.top, place.width, place.height, SRCCOPY);
  // Drawing normalises the watermark it is given; the command line's stays as it was said.
  WatermarkSpec watermark = settings.watermark;
  DrawWatermark(dc, &watermark);
  DrawWatermarkFile(dc, pageNumber, settings.watermarkFile);
  const bool ended = EndPage(dc) > 0;
  if (!started || !ended) {
    TellUnwritable(dc, outputPath);
  } else if (!drawn) {
    // The page was written, but without its picture.
    TellUndecodedPage(inputPath, pageNumber);
  }
  if (started && ended) ProgressPageWritten();
  return started && ended && drawn;
}

}  // namespace

int ConvertFile(const RunSettings& settings, RunState& run, const char* inputPath, const char* outputPath) {
  const std::string extension = render::LowerExtension(inputPath);
  const render::ImageFormat format = render::FormatFromExtension(extension);
  if (format == render::ImageFormat::Unknown) {
    TellNotConverted(inputPath, extension);
    return 0;
  }

  DOCINFOA docInfo{};
  docInfo.cbSize = 20;
  docInfo.lpszDocName = inputPath;
  docInfo.lpszOutput = outputPath;
  docInfo.lpszDatatype = nullptr;
  docInfo.fwType = 0;

  const bool ownDocument = !run.singleDocument;
  HDC dc = nullptr;
  bool printed = true;  // stays true only while the printer takes everything it is given
  if (!ownDocument && run.sharedDC) {
    dc = run.sharedDC;
  } else {
    dc = printing::GetPrinterDC(run.printerName, &run.devModeHandle, &run.devNamesHandle);
    if (!dc) {
      TellUser(inputPath, "the printer \"%s\" could not be opened for printing", run.printerName);
      return 0;
    }
    if (!ownDocument) run.sharedDC = dc;
    // Pages still go to the device context when the document cannot start, as they always have, but the
    // file is then not reported as converted: its output was never written.
    if (StartDocA(dc, &docInfo) <= 0) {
      printed = false;
      TellUnwritable(dc, outputPath);
    }
  }

  render::ImageSource source;
  int pageCounter = 0;
  source.SelectFrame(0);
  // Only the decoder of this file may give the reason a page is told to have failed.
  imaging::SetLastDecodeError({});
  bool loaded = source.LoadFile(inputPath, format);
  if (!loaded) TellUnloadable(inputPath);
  while (loaded) {
    // A page whose pixels turn out not to decode after all is a page that could not be loaded: it ends the
    // file here rather than leaving a blank page in the document.
    if (!source.PrintableOn(dc)) {
      TellUndecodedPage(inputPath, pageCounter + 1);
      loaded = false;
      break;
    }
    ++pageCounter;
    if (!PrintPage(settings, run, dc, source, pageCounter, inputPath, outputPath)) printed = false;
    // Every page of the file: the frame count stops at 65,535, a long TIFF does not.
    if (pageCounter >= source.FramesInFile()) break;
    source.SelectFrame(pageCounter);
    loaded = source.LoadFile(inputPath, format);
    if (!loaded) TellUndecodedPage(inputPath, pageCounter + 1);
  }

  if (ownDocument) {
    if (EndDoc(dc) <= 0) {
      printed = false;
      TellUnwritable(dc, outputPath);
    }
    DeleteDC(dc);
  }
  return loaded && printed ? 1 : 0;
}

}  // namespace app
