#include "app/run_driver.h"

#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/count_pages.h"
#include "app/date_notice.h"
#include "app/help_text.h"
#include "app/option_table.h"
#include "app/settings_log.h"

namespace {

constexpr int kExitCommandLineRefused = -11;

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
  LogRunSettings(settings);

  if (settings.getPageCount != 0) {
    int pages = CountPages(settings.inputPath);
    std::printf("Page Number in '%s' is: %d\n", settings.inputPath, pages);
    std::fflush(stdout);
    return pages;
  }

  // Printing is not wired in yet: a usable command line ends here.
  return 0;
}
