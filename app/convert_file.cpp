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
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"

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

// Words for the spooler's error when the printer could not be used.
std::string PrinterProblem(DWORD error) {
  switch (error) {
    case ERROR_INVALID_PRINTER_NAME: return "the printer is no longer installed";
    case RPC_S_SERVER_UNAVAILABLE: return "the print spooler is not running";
    case ERROR_ACCESS_DENIED: return "the spooler's state cannot be written";
    case ERROR_BUSY:
    case ERROR_SERVICE_DATABASE_LOCKED: return "the spooler's registry is held by another process";
    default: return "the spooler refused (error " + std::to_string(error) + ")";
  }
}

// Tells the user once per output file that it cannot be written, with the printer's reason.
void TellUnwritable(RunState& run, const char* outputPath, DWORD error) {
  if (run.toldUnwritable == outputPath) return;
  run.toldUnwritable = outputPath;
  const char* reason = nullptr;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: reason = "its folder does not exist"; break;
    case ERROR_ACCESS_DENIED: reason = "permission denied"; break;
    case ERROR_DISK_FULL: reason = "no space left on the device"; break;
    case ERROR_WRITE_PROTECT: reason = "the file system is read-only"; break;
    case ERROR_DIRECTORY: reason = "it is a folder"; break;
    case ERROR_INVALID_NAME: reason = "the name is too long"; break;
    case ERROR_FILE_EXISTS: reason = "it exists and is not an XPS document, so it is not replaced"; break;
    case ERROR_BAD_FILE_TYPE:
      reason = "it is not a regular file (a device, a pipe or a socket), so it is not replaced";
      break;
    case ERROR_FILE_TOO_LARGE: reason = "a part of the document would be larger than 4 GiB"; break;
    case ERROR_INVALID_PARAMETER: reason = "the printer driver refused what was drawn on a page"; break;
    default: break;
  }
  if (reason) {
    TellUser(outputPath, "cannot be written: %s", reason);
  } else {
    TellUser(outputPath, "cannot be written: the printer driver failed (error %u)", static_cast<unsigned>(error));
  }
}

}  // namespace

bool EndDocument(RunState& run, HDC dc, const char* outputPath) {
  if (EndDoc(dc) > 0) return true;
  // A document that got no page is not written; each of its inputs has told why it gave none.
  if (run.documentPages > 0) TellUnwritable(run, outputPath, GetLastError());
  return false;
}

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

namespace {

// What became of the file's pages, for the lines told once per file.
struct FileProgress {
  bool paperTold = false;  // a page printed on paper not its own was told
  bool failed = false;     // a page was not printed as asked
};

// Prints the loaded page as page number `pageNumber`. True when the printer took the page.
bool PrintPage(const RunSettings& settings, RunState& run, HDC dc, const render::ImageSource& source,
               int pageNumber, const char* inputPath, const char* outputPath, FileProgress& file) {
  const int32_t pixelWidth = source.PixelWidth();
  const int32_t pixelHeight = source.PixelHeight();
  const int32_t resolutionX = render::EffectiveResolution(source.ResolutionX());
  const int32_t resolutionY = render::EffectiveResolution(source.ResolutionY());
  LogDebug(settings.debug, "Convert page %d from '%s' file.\n", pageNumber, inputPath);

  bool ownPaper = true;
  if (run.paper[0] == '\0') {
    render::PaperMm paper = render::PagePaperSize(pixelWidth, pixelHeight, resolutionX, resolutionY);
    const bool set = printing::SetPagePaperSize(dc, run.printerName, run.devModeHandle, paper.width, paper.height,
                                                run.registeredForm);
    // A page under a millimetre on a side can have no paper of its own (no printer takes such a form); it
    // keeps the paper the printer has, as it always has. Any other page that could not get its paper was
    // printed on paper not its own: the printer was deleted, or the spooler stopped, meanwhile.
    if (!set && paper.width >= 1 && paper.height >= 1) {
      ownPaper = false;
      if (!file.paperTold) {
        file.paperTold = true;
        TellUser(inputPath, "page %d was not given its own %dx%d mm paper and was printed on the paper the printer "
                 "had (told once per file): %s", pageNumber, paper.width, paper.height,
                 PrinterProblem(GetLastError()).c_str());
      }
    }
  }
  const POINT page = PageToPlaceOn(dc);
  const render::Placement place =
      render::PlacePageImage(settings.imageLeft, settings.imageTop, settings.imageWidth, settings.imageHeight,
                             pixelWidth, pixelHeight, page.x, page.y);

  const bool started = StartPage(dc) > 0;
  DWORD error = started ? ERROR_SUCCESS : GetLastError();
  const bool drawn = source.StretchDraw(dc, place.left, place.top, place.width, place.height, SRCCOPY);
  // Drawing normalises the watermark it is given; the command line's stays as it was said.
  WatermarkSpec watermark = settings.watermark;
  DrawWatermark(dc, &watermark);
  DrawWatermarkFile(dc, pageNumber, settings.watermarkFile);
  const bool ended = EndPage(dc) > 0;
  if (started && !ended) error = GetLastError();
  if (!started || !ended) {
    TellUnwritable(run, outputPath, error);
  } else if (!drawn) {
    // The page was written, but without its picture.
    TellUndecodedPage(inputPath, pageNumber);
  }
  if (started && ended) {
    if (run.progress) run.progress->PageWritten();
    ++run.documentPages;
  }
  return started && ended && drawn && ownPaper;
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
      TellUser(inputPath, "the printer \"%s\" could not be opened for printing: %s", run.printerName,
               PrinterProblem(GetLastError()).c_str());
      return 0;
    }
    if (!ownDocument) run.sharedDC = dc;
    run.documentPages = 0;
    // Pages still go to the device context when the document cannot start, as they always have, but the
    // file is then not reported as converted: its output was never written.
    if (StartDocA(dc, &docInfo) <= 0) {
      printed = false;
      TellUnwritable(run, outputPath, GetLastError());
    }
  }

  render::ImageSource source;
  int pageCounter = 0;
  source.SelectFrame(0);
  bool loaded = source.LoadFile(inputPath, format);
  if (!loaded) TellUnloadable(inputPath);
  FileProgress file;
  while (loaded) {
    // A page whose pixels turn out not to decode after all is a page that could not be loaded: it ends the
    // file here rather than leaving a blank page in the document.
    if (!source.PrintableOn(dc)) {
      TellUndecodedPage(inputPath, pageCounter + 1);
      loaded = false;
      break;
    }
    ++pageCounter;
    if (!PrintPage(settings, run, dc, source, pageCounter, inputPath, outputPath, file)) printed = false;
    // Every page of the file: the frame count stops at 65,535, a long TIFF does not.
    if (pageCounter >= source.FramesInFile()) break;
    source.SelectFrame(pageCounter);
    loaded = source.LoadFile(inputPath, format);
    if (!loaded) TellUndecodedPage(inputPath, pageCounter + 1);
  }

  if (ownDocument) {
    run.documentWritten = EndDocument(run, dc, outputPath);
    if (!run.documentWritten) printed = false;
    DeleteDC(dc);
  }
  return loaded && printed ? 1 : 0;
}

}  // namespace app
