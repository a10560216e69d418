#include "app/run_driver.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/command_line.h"
#include "app/count_pages.h"
#include "app/date_notice.h"
#include "app/help_text.h"
#include "app/option_table.h"
#include "app/input_list.h"
#include "app/log_debug.h"
#include "printing/paper_request.h"
#include "printing/printer_presence.h"
#include "printing/spooler_ready.h"
#include "render/convert_file.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/files.h"
#include "winapi/paths/paths.h"

namespace {

constexpr int kExitCommandLineRefused = -11;
constexpr int kExitSpoolerNotRunning = -101;
constexpr int kExitPrinterMissing = -102;
constexpr int kExitPaperNotChanged = -13;
constexpr int kExitNothingSelected = -5;
constexpr char kDefaultPrinter[] = "Microsoft XPS Document Writer";

bool Readable(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The list of files the input names: a ".txt" list file, a pattern with "*" in its file name, or the one
// existing path.
void AssembleInputList(const char* workingPath, InputList& list) {
  char dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(workingPath, nullptr, dir, fname, ext);
  if (strcasecmp(ext, ".txt") == 0) {
    ReadListFile(workingPath, list);
  } else if (std::strchr(fname, '*')) {
    ExpandWildcard(workingPath, list);
  } else if (Readable(workingPath)) {
    list.emplace_back(workingPath);
  }
}

// In per-file mode the output's whole file name, "*" and whatever surrounds it, becomes the input's name.
void BuildOutputName(const RunSettings& settings, const char* inputPath, char (&outputName)[kPathCapacity]) {
  if (settings.singleDocument) {
    std::snprintf(outputName, sizeof outputName, "%s", settings.outputPath);
    return;
  }
  char drive[_MAX_DRIVE], dir[_MAX_DIR], outName[_MAX_FNAME], outExt[_MAX_EXT];
  _splitpath(settings.outputPath, drive, dir, outName, outExt);
  char inName[_MAX_FNAME];
  _splitpath(inputPath, nullptr, nullptr, inName, nullptr);
  _makepath(outputName, drive, dir, inName, outExt);
}

int ConvertIfPresent(RunSettings& settings, const char* inputPath, const char* outputName) {
  if (!Readable(inputPath)) return 0;
  return ConvertFile(settings, inputPath, outputName);
}

// Printer preparation: the spooler, the printer, and the paper request. 0 when ready, else the exit code.
int PreparePrinter(RunSettings& settings) {
  if (!EnsureSpoolerRunning()) return kExitSpoolerNotRunning;
  if (settings.printerName[0] == '\0')
    std::snprintf(settings.printerName, sizeof settings.printerName, "%s", kDefaultPrinter);
  if (!IsPrinterInstalled(settings.printerName)) {
    std::printf("Your system hasn't \"%s\" installed, please install this printer to try again.\n",
                settings.printerName);
    std::fflush(stdout);
    return kExitPrinterMissing;
  }
  PrinterChangeRequest request{};
  if (settings.paper[0] != '\0') ParsePaperSpec(settings, settings.paper, &request);
  if (request.dmFields != 0 && !ChangePrinterSettings(settings, settings.printerName, &request))
    return kExitPaperNotChanged;
  return 0;
}

// Linux habits that the option table has no room for: they are honoured only as the sole argument, so they
// never change what a full command line means.
bool AnswerInfoRequest(int argc, char** argv, int& exitCode) {
  if (argc != 2) return false;
  const char* arg = argv[1];
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    static RunSettings unused;
    OptionTable table = MakeOptionTable(unused);
    char programName[200];
    ProgramNameOf(argv[0], programName);
    PrintHelp(programName, table.data(), stdout, stdout);
    exitCode = 0;
    return true;
  }
  if (std::strcmp(arg, "--version") == 0) {
    std::fputs(kVersionLine, stdout);
    exitCode = 0;
    return true;
  }
  return false;
}

}  // namespace

int RunTessaly(int argc, char** argv) {
  ShowDateNotice();

  int exitCode = 0;
  if (AnswerInfoRequest(argc, argv, exitCode)) return exitCode;

  // One record for the whole run; static because it is large and other parts keep pointers into it.
  static RunSettings settings;
  if (ReadCommandLine(settings, argc, argv) == 0) return kExitCommandLineRefused;

  if (settings.getPageCount != 0) {
    int pages = CountPages(settings.inputPath);
    std::printf("Page Number in '%s' is: %d\n", settings.inputPath, pages);
    std::fflush(stdout);
    return pages;
  }

  if (int refused = PreparePrinter(settings)) return refused;
  char programName[200];
  ProgramNameOf(argv[0], programName);

  char workingPath[kPathCapacity];
  std::snprintf(workingPath, sizeof workingPath, "%s", settings.inputPath);
  LogDebug(settings, "Your input file = '%s'.\n", workingPath);

  InputList inputs;
  AssembleInputList(workingPath, inputs);
  if (inputs.empty()) {
    LogDebug(settings, "You have selected nothing for conversion, something is wrong in '%s'.\n", workingPath);
    return kExitNothingSelected;
  }

  char outName[_MAX_FNAME];
  _splitpath(settings.outputPath, nullptr, nullptr, outName, nullptr);
  settings.singleDocument = std::strchr(outName, '*') ? 0 : 1;

  int runResult = 0;
  const DWORD startTicks = GetTickCount();
  for (const std::string& entry : inputs) {
    std::snprintf(workingPath, sizeof workingPath, "%s", entry.c_str());
    if (!Readable(workingPath)) {
      LogDebug(settings, "Can't retrieve information from '%s' file.\n", workingPath);
      continue;
    }
    LogDebug(settings, "Converting '%s' file...\n", workingPath);
    char outputName[kPathCapacity];
    BuildOutputName(settings, workingPath, outputName);
    if (settings.outputPath[0] == '\0') {
      // An empty output argument names no file, and a document has to be written somewhere.
      LogDebug(settings, "The output name for '%s' is empty.\n", workingPath);
      std::fprintf(stderr, "%s: %s: the output name is empty; name the .xps file or leave the argument out\n",
                   programName, workingPath);
      runResult = 0;
      continue;
    }
    if (outputName[0] == '\0') {
      // The input's name does not fit the output's folder: never cut it into some other file's name.
      LogDebug(settings, "The output name for '%s' is too long.\n", workingPath);
      runResult = 0;
      continue;
    }
    runResult = ConvertIfPresent(settings, workingPath, outputName);
  }

  if (settings.singleDocument && settings.sharedDC) {
    // The shared document is written only now; when that fails the run did not produce its output and must
    // not say it did.
    if (EndDoc(settings.sharedDC) <= 0) runResult = 0;
    DeleteDC(settings.sharedDC);
    settings.sharedDC = nullptr;
  }

  const DWORD elapsed = GetTickCount() - startTicks;
  LogDebug(settings, "Time of conversion is: %dms(%.2fs)\n", static_cast<int>(elapsed), elapsed * 0.001);
  LogDebug(settings, "Exit Code = %d\n", runResult);
  return runResult;
}
