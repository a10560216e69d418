#include "app/run_driver.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/convert_file.h"
#include "app/count_pages.h"
#include "app/date_notice.h"
#include "app/help_text.h"
#include "app/option_table.h"
#include "app/input_list.h"
#include "app/progress_line.h"
#include "app/user_notice.h"
#include "options/terminal_printer.h"
#include "printing/debug_log.h"
#include "printing/paper_request.h"
#include "printing/printer_presence.h"
#include "printing/spooler_ready.h"
#include "render/image_source.h"
#include "watermark/watermark_file.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/clock.h"
#include "winapi/kernel/files.h"
#include "winapi/kernel/last_error.h"
#include "winapi/paths/paths.h"
#include "winapi/spooler/registry.h"
#include "winapi/spooler/state_home.h"

namespace app {

using printing::LogDebug;

namespace {

constexpr int kExitCommandLineRefused = -11;
constexpr int kExitSpoolerNotRunning = -101;
constexpr int kExitPrinterMissing = -102;
constexpr int kExitPaperNotChanged = -13;
constexpr int kExitNothingSelected = -5;
constexpr char kDefaultPrinter[] = "Microsoft XPS Document Writer";

bool Readable(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Why a list file selected nothing: it cannot be opened, or it names no file before its first empty line.
void TellEmptyList(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    TellUser(path, "cannot open the list file: %s", FileProblem(errno));
    return;
  }
  std::fclose(file);
  TellUser(path, "the list file names no file (one image path per line; the list ends at its first empty line)");
}

void TellMissingInput(const char* path) {
  struct stat status {};
  const int error = stat(path, &status) == 0 ? 0 : errno;
  if (path[0] == '-' && error == ENOENT) {
    // An option this program does not have is taken as a file name.
    TellUser(path, "no such file or folder, and not an option of this program (see --help)");
    return;
  }
  TellUser(path, "%s", FileProblem(error != 0 ? error : EACCES));
}

// Watermarks that cannot be drawn are told once per run, before the first page, not once per page.
void TellUnreadableImageWatermark(const WatermarkSpec& spec) {
  if (spec.placement != WatermarkPlacement::Image || spec.text[0] == '\0') return;
  render::ImageSource image;
  // Drawing needs the picture's pixels; headers that read well are not enough.
  if (image.LoadFile(spec.text, render::ImageFormat::Unknown) && image.Frame() != nullptr) return;
  struct stat status {};
  if (stat(spec.text, &status) != 0) {
    TellUser(spec.text, "the watermark image cannot be read: %s", FileProblem(errno));
  } else {
    TellUser(spec.text, "the watermark image cannot be read: it is not an image this program reads");
  }
}

void TellUnusableWatermarks(const RunSettings& settings) {
  TellUnreadableImageWatermark(settings.watermark);
  const char* path = settings.watermarkFile;
  if (path[0] == '\0') return;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    TellUser(path, "cannot read the watermark file: %s", FileProblem(errno));
    return;
  }
  std::fclose(file);
  const std::vector<WatermarkSpec> marks = ReadWatermarkFile(path);
  if (marks.empty()) {
    TellUser(path, "the watermark file holds no watermark (a section [watermark1] with a text= line)");
  }
  for (const WatermarkSpec& mark : marks) TellUnreadableImageWatermark(mark);
}

// The list of files the input names: a ".txt" list file, a pattern with "*" in its file name, or the one
// existing path. When it selects nothing, the user is told why.
void AssembleInputList(const char* workingPath, InputList& list) {
  char dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(workingPath, nullptr, dir, fname, ext);
  if (strcasecmp(ext, ".txt") == 0) {
    if (ReadListFile(workingPath, list) == 0) TellEmptyList(workingPath);
  } else if (std::strchr(fname, '*')) {
    if (ExpandWildcard(workingPath, list) == 0) TellUser(workingPath, "no file matches this pattern");
  } else if (Readable(workingPath)) {
    list.emplace_back(workingPath);
  } else {
    TellMissingInput(workingPath);
  }
}

// The files this run reads, by identity, so that no output name can replace one of them: an unquoted pattern
// that the shell expanded into "input output", the same name given twice, or an output pattern that names
// its own inputs.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

std::map<FileId, std::string> InputIdentities(const InputList& inputs) {
  std::map<FileId, std::string> ids;
  for (const std::string& path : inputs) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) ids.emplace(FileId{status.st_dev, status.st_ino}, path);
  }
  return ids;
}

// The input that outputName names, or null.
const std::string* InputNamedBy(const std::map<FileId, std::string>& inputs, const char* outputName) {
  struct stat status {};
  if (stat(outputName, &status) != 0) return nullptr;
  auto found = inputs.find(FileId{status.st_dev, status.st_ino});
  return found == inputs.end() ? nullptr : &found->second;
}

// In per-file mode the output's whole file name, "*" and whatever surrounds it, becomes the input's name.
void BuildOutputName(const RunSettings& settings, bool singleDocument, const char* inputPath,
                     char (&outputName)[kPathCapacity]) {
  if (singleDocument) {
    std::snprintf(outputName, sizeof outputName, "%s", settings.outputPath);
    return;
  }
  char drive[_MAX_DRIVE], dir[_MAX_DIR], outName[_MAX_FNAME], outExt[_MAX_EXT];
  _splitpath(settings.outputPath, drive, dir, outName, outExt);
  char inName[_MAX_FNAME];
  _splitpath(inputPath, nullptr, nullptr, inName, nullptr);
  _makepath(outputName, drive, dir, inName, outExt);
}

int ConvertIfPresent(const RunSettings& settings, RunState& run, const char* inputPath, const char* outputName) {
  if (!Readable(inputPath)) return 0;
  return ConvertFile(settings, run, inputPath, outputName);
}

// Why the spooler cannot be used, in words that say what to do.
void TellSpoolerProblem(DWORD problem) {
  const std::string home = spooler::StateHome();
  const std::string registry = spooler::RegistryPath();
  switch (problem) {
    case ERROR_ACCESS_DENIED:
      TellUser(home.c_str(), "the print spooler's state cannot be written by this user; make the folder writable, "
               "or point TESSALY_HOME to one that is");
      return;
    case ERROR_FILE_CORRUPT:
      TellUser(registry.c_str(), "the print spooler's registry is not a readable database; "
               "'tessaly-spooler reset --yes' moves it aside and starts afresh");
      return;
    case ERROR_BUSY:
      // The wait notice has named the holder.
      TellUser(registry.c_str(), "the print spooler's registry stayed held by another process; try again when "
               "it is done");
      return;
    default:
      TellUser(home.c_str(), "the print spooler could not be started; check that this folder can be written");
      return;
  }
}

// Printer preparation: the spooler, the printer, and the paper request, noted in run. 0 when ready, else the
// exit code.
int PreparePrinter(const RunSettings& settings, RunState& run) {
  const bool running = printing::EnsureSpoolerRunning() != 0;
  // A user who may not control the spooler is taken to have a running one; a state home that cannot be
  // written or read is still no spooler that can print, and is told as what it is.
  if (const DWORD problem = spooler::CheckRegistry(); !running || problem != ERROR_SUCCESS) {
    TellSpoolerProblem(problem);
    return kExitSpoolerNotRunning;
  }
  const bool printerGiven = settings.printerName[0] != '\0';
  std::snprintf(run.printerName, sizeof run.printerName, "%s", printerGiven ? settings.printerName : kDefaultPrinter);
  if (!printing::IsPrinterInstalled(run.printerName)) {
    char text[2048];
    std::snprintf(text, sizeof text, "Your system hasn't \"%s\" installed, please install this printer to try again.\n",
                  run.printerName);
    options::Terminal().OutShown(text);
    TellUser(printerGiven ? "-printer" : run.printerName, "the printer \"%s\" is not installed", run.printerName);
    return kExitPrinterMissing;
  }
  printing::PrinterChangeRequest request{};
  // The request is parsed in place, in the run's copy; the user is told about the text as they typed it.
  std::snprintf(run.paper, sizeof run.paper, "%s", settings.paper);
  if (run.paper[0] != '\0') printing::ParsePaperSpec(settings.debug, run.paper, &request);
  if (request.dmFields != 0 && !printing::ChangePrinterSettings(settings.debug, run.printerName, &request)) {
    const std::string why = printing::WhyPaperRefused(settings.paper, GetLastError());
    TellUser("-paper", "%s", why.c_str());
    return kExitPaperNotChanged;
  }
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

namespace {

void TellRegistryWait(const std::string& registryPath, const std::string& holder, bool gaveUp) {
  const std::string by = holder.empty() ? "another process" : holder;
  if (gaveUp) {
    TellUser(registryPath.c_str(), "still held by %s after %d s; giving up", by.c_str(),
             spooler::kRegistryWaitLimitMs / 1000);
  } else {
    TellUser(registryPath.c_str(), "held by %s; waiting for it (at most %d s)", by.c_str(),
             spooler::kRegistryWaitLimitMs / 1000);
  }
}

// -getpagecount: the input's page count on standard output, and as the exit code.
int ReportPageCount(const RunSettings& settings) {
  const int pages = CountPages(settings.inputPath);
  char text[2048];
  std::snprintf(text, sizeof text, "Page Number in '%s' is: %d\n", settings.inputPath, pages);
  options::Terminal().OutShown(text);
  if (pages < 0) TellUnloadable(settings.inputPath);
  return pages;
}

// What keeps each document of the run from replacing a file it must not: the run's inputs, and in per-file
// mode the input each written document came from.
struct OutputGuard {
  std::map<FileId, std::string> inputIds;
  // Per-file mode: which input each document of this run was written from, so a later input of the same
  // name does not silently replace it.
  std::map<std::string, std::string> writtenFrom;
  bool toldOutputIsInput = false;  // single-document mode tells it once
};

// True when the input at workingPath may not be written to outputName; the user has been told why.
bool OutputRefused(const RunSettings& settings, const RunState& run, OutputGuard& guard, const char* workingPath,
                   const char* outputName) {
  if (settings.outputPath[0] == '\0') {
    // An empty output argument names no file, and a document has to be written somewhere.
    LogDebug(settings.debug, "The output name for '%s' is empty.\n", workingPath);
    TellUser(workingPath, "the output name is empty; name the .xps file or leave the argument out");
    return true;
  }
  if (outputName[0] == '\0') {
    // The input's name does not fit the output's folder: never cut it into some other file's name.
    LogDebug(settings.debug, "The output name for '%s' is too long.\n", workingPath);
    TellUser(workingPath, "the output name made from this file is longer than the %d bytes a path may have",
             kPathCapacity - 1);
    return true;
  }
  if (const std::string* input = InputNamedBy(guard.inputIds, outputName)) {
    // Refused as a document that cannot start: the file is not converted, and nothing is written.
    if (!run.singleDocument || !guard.toldOutputIsInput) {
      const std::string which = *input == workingPath ? "the input" : "also the input \"" + *input + "\"";
      TellUser(outputName, "is %s of this run, so it is not replaced", which.c_str());
    }
    guard.toldOutputIsInput = true;
    return true;
  }
  if (!run.singleDocument) {
    auto earlier = guard.writtenFrom.find(outputName);
    if (earlier != guard.writtenFrom.end()) {
      TellUser(workingPath, "not converted: its output \"%s\" was written from \"%s\" earlier in this run and "
               "is not replaced; convert this file on its own or with another output name", outputName,
               earlier->second.c_str());
      return true;
    }
  }
  return false;
}

// One entry of the input list: converted when it can be read and its output may be written. Returns the
// file's result (1 converted, 0 not), or -1 for an entry that cannot be read, which leaves the run's result
// as it was.
int ConvertListedFile(const RunSettings& settings, RunState& run, OutputGuard& guard, const std::string& entry) {
  char workingPath[kPathCapacity];
  std::snprintf(workingPath, sizeof workingPath, "%s", entry.c_str());
  if (!Readable(workingPath)) {
    LogDebug(settings.debug, "Can't retrieve information from '%s' file.\n", workingPath);
    if (workingPath[0] == '\0') {
      TellUser(settings.inputPath, "an empty line in the list names no file; skipped");
    } else {
      struct stat status {};
      TellUser(workingPath, "%s; skipped", FileProblem(stat(workingPath, &status) != 0 ? errno : EACCES));
    }
    return -1;
  }
  LogDebug(settings.debug, "Converting '%s' file...\n", workingPath);
  run.progress->FileStarted(workingPath);
  char outputName[kPathCapacity];
  BuildOutputName(settings, run.singleDocument, workingPath, outputName);
  if (OutputRefused(settings, run, guard, workingPath, outputName)) return 0;
  run.documentWritten = false;
  const int result = ConvertIfPresent(settings, run, workingPath, outputName);
  if (!run.singleDocument && run.documentWritten) guard.writtenFrom.emplace(outputName, workingPath);
  return result;
}

// Converts every listed file, with the progress line; the run's result is the last converted file's.
int ConvertAll(const RunSettings& settings, RunState& run, const InputList& inputs) {
  OutputGuard guard;
  guard.inputIds = InputIdentities(inputs);
  int runResult = 0;
  ProgressLine progress(options::Terminal(), static_cast<int>(inputs.size()), settings.debug != 0);
  run.progress = &progress;
  for (const std::string& entry : inputs) {
    const int result = ConvertListedFile(settings, run, guard, entry);
    if (result >= 0) runResult = result;
    progress.FileDone();
  }
  if (run.singleDocument && run.sharedDC) {
    // The shared document is written only now; when that fails the run did not produce its output and must
    // not say it did.
    if (!EndDocument(run, run.sharedDC, settings.outputPath)) runResult = 0;
    DeleteDC(run.sharedDC);
    run.sharedDC = nullptr;
  }
  progress.End();
  run.progress = nullptr;
  return runResult;
}

int RunOnce(int argc, char** argv) {
  ShowDateNotice();

  int exitCode = 0;
  if (AnswerInfoRequest(argc, argv, exitCode)) return exitCode;
  char programName[200];
  ProgramNameOf(argc > 0 ? argv[0] : nullptr, programName);
  SetNoticeProgramName(programName);

  // What the command line said, read once; static because it is large and the option table points into it.
  static RunSettings commandLine;
  if (ReadCommandLine(commandLine, argc, argv) == 0) return kExitCommandLineRefused;
  const RunSettings& settings = commandLine;
  if (settings.getPageCount != 0) return ReportPageCount(settings);

  RunState run;
  if (int refused = PreparePrinter(settings, run)) return refused;
  LogDebug(settings.debug, "Your input file = '%s'.\n", settings.inputPath);
  InputList inputs;
  AssembleInputList(settings.inputPath, inputs);
  if (inputs.empty()) {
    LogDebug(settings.debug, "You have selected nothing for conversion, something is wrong in '%s'.\n",
             settings.inputPath);
    return kExitNothingSelected;
  }
  TellUnusableWatermarks(settings);
  char outName[_MAX_FNAME];
  _splitpath(settings.outputPath, nullptr, nullptr, outName, nullptr);
  run.singleDocument = std::strchr(outName, '*') == nullptr;

  const DWORD startTicks = GetTickCount();
  const int runResult = ConvertAll(settings, run, inputs);
  const DWORD elapsed = GetTickCount() - startTicks;
  LogDebug(settings.debug, "Time of conversion is: %dms(%.2fs)\n", static_cast<int>(elapsed), elapsed * 0.001);
  LogDebug(settings.debug, "Exit Code = %d\n", runResult);
  return runResult;
}

}  // namespace

int RunTessaly(int argc, char** argv) {
  spooler::SetRegistryWaitNotice(TellRegistryWait);
  const int exitCode = RunOnce(argc, argv);
  // The run is over: the spooler's log is folded back into its registry, so the next run starts clean.
  spooler::CloseRegistry();
  return ExitCodeAfterOutput(exitCode);
}

}  // namespace app
