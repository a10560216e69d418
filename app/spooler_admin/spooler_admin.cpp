/*
 * Runs one administration subcommand. It installs the registry-wait notice, parses the arguments,
 * hands the command to its function, then closes the registry and flushes standard output. A
 * failed write to standard output turns any exit status into a failure.
 */
#include "app/spooler_admin/spooler_admin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "app/spooler_admin/admin_command_line.h"
#include "app/spooler_admin/admin_commands.h"
#include "app/spooler_admin/admin_report.h"
#include "winapi/spooler/registry.h"

using namespace spooler_admin;

namespace {

// Called while the registry is held elsewhere. gaveUp picks the final wording, and an empty holder
// reads as "another process". The limit is shown in whole seconds by integer division, so a 2500
// ms limit would read "2 s".
void TellRegistryWait(const std::string& registryPath, const std::string& holder, bool gaveUp) {
  const std::string by = holder.empty() ? "another process" : holder;
  const std::string limit = std::to_string(spooler::kRegistryWaitLimitMs / 1000) + " s";
  Fail(registryPath, gaveUp ? "still held by " + by + " after " + limit + "; giving up"
                            : "held by " + by + "; waiting for it (at most " + limit + ")");
}

int RunCommand(int argc, char** argv) {
  // argv[0] is skipped; with argc 0 the list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Set before parsing, so usage errors also come out as JSON when JSON is asked for.
  ReportFailuresAsJson(AsksForJson(args));
  UsageError error;
  std::optional<AdminCommand> command = ReadAdminCommandLine(args, &error);
  if (!command) return FailUsage(error.subject, error.message);
  switch (command->subcommand) {
    case Subcommand::help: Say(AdminHelpText()); return kExitSuccess;
    case Subcommand::version: Say(std::string("tessaly-spooler, ") + app::kVersionLine); return kExitSuccess;
    case Subcommand::printers: return ListPrintersCommand(*command);
    case Subcommand::addPrinter: return AddPrinterCommand(*command);
    case Subcommand::setPrinter: return SetPrinterCommand(*command);
    case Subcommand::deletePrinter: return DeletePrinterCommand(*command);
    case Subcommand::forms: return ListFormsCommand(*command);
    case Subcommand::papers: return ListPapersCommand(*command);
    case Subcommand::deleteForm: return DeleteFormCommand(*command);
    case Subcommand::pruneForms: return PruneFormsCommand(*command);
    case Subcommand::defaults: return DefaultsCommand(*command);
    case Subcommand::status: return StatusCommand(*command);
    case Subcommand::start: return StartCommand(*command);
    case Subcommand::stop: return StopCommand(*command);
    case Subcommand::reset: return ResetCommand(*command);
  }
  // Reached only for a subcommand that no case handles.
  return kExitFailure;
}

}  // namespace

int RunSpoolerAdmin(int argc, char** argv) {
  // Installed before the subcommand runs, so every registry wait during it is reported.
  spooler::SetRegistryWaitNotice(TellRegistryWait);
  int exitCode = RunCommand(argc, argv);
  // The run is over: the spooler's log is folded back into its registry.
  spooler::CloseRegistry();
  // Cleared so that a stale errno is not reported; EIO stands for a failure that set none.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Fail("standard output", std::string("cannot be written: ") + std::strerror(errno != 0 ? errno : EIO));
    exitCode = kExitFailure;
  }
  return exitCode;
}
