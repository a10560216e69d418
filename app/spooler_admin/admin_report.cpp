/*
 * Reports how each subcommand ended. Fail and FailUsage go through Report, which writes one error
 * line on standard error and, once ReportFailuresAsJson(true) has set the shared static flag, also
 * a JSON error object on standard output. That flag must therefore be set before the first failure
 * is reported. DescribeError turns spooler and service error numbers into sentences, some of which
 * name the state home. Say and SayNames write to standard output and flush it, and Printable
 * passes every name through TerminalSafe before a terminal shows it.
 */
#include "app/spooler_admin/admin_report.h"

#include <cstdio>

#include "app/spooler_admin/json_writer.h"
#include "options/terminal_text.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/state_home.h"

namespace spooler_admin {

namespace {

// A function-local static is initialised on its first call, so the flag reads false until
// ReportFailuresAsJson sets it.
bool& FailuresAsJson() {
  static bool json = false;
  return json;
}

int Report(const std::string& subject, const std::string& message, int status) {
  if (FailuresAsJson()) {
    JsonWriter json;
    json.BeginObject().Key("error").BeginObject().Key("subject").String(subject).Key("message").String(message);
    json.Key("exitStatus").Int(status).EndObject().EndObject();
    std::fputs((json.text() + "\n").c_str(), stdout);
  }
  // Standard output is flushed before the error line is written, so when both streams go to one
  // terminal or file, any output already written comes before the error.
  std::fflush(stdout);
  // Only the subject passes through Printable here; callers build the message and wrap any names
  // in it themselves.
  std::fprintf(stderr, "tessaly-spooler: %s: %s\n", Printable(subject).c_str(), message.c_str());
  std::fflush(stderr);
  return status;
}

}  // namespace

void ReportFailuresAsJson(bool json) { FailuresAsJson() = json; }

int Fail(const std::string& subject, const std::string& message) { return Report(subject, message, kExitFailure); }

int FailUsage(const std::string& subject, const std::string& message) {
  return Report(subject, message, kExitUsage);
}

int ReportDone(bool json, const char* jsonKey, const std::string& name, const std::string& sentence) {
  // The JSON form always ends with a line break. The sentence is written as given, so callers end
  // it with "\n" themselves.
  Say(json ? JsonWriter().BeginObject().Key(jsonKey).String(name).EndObject().text() + "\n" : sentence);
  return kExitSuccess;
}

std::string DescribeError(DWORD error) {
  switch (error) {
    case RPC_S_SERVER_UNAVAILABLE:
      return "the spooler is not running ('tessaly-spooler start' starts it)";
    case ERROR_INVALID_PRINTER_NAME:
      return "no such printer";
    case ERROR_ACCESS_DENIED:
      return "access denied: the spooler's state home " + Printable(spooler::StateHome()) + " cannot be written";
    case ERROR_PRINTER_ALREADY_EXISTS:
      return "a printer of that name already exists";
    case ERROR_INVALID_FORM_NAME:
      return "no such form";
    case ERROR_FILE_EXISTS:
      return "a form of that name already exists";
    case ERROR_WRITE_FAULT:
      return "the spooler could not store the change";
    case ERROR_FILE_CORRUPT:
      return "the spooler's registry in " + Printable(spooler::StateHome()) +
             " is not a readable database; 'tessaly-spooler reset --yes' moves it aside and starts afresh";
    case ERROR_BUSY:
      return "the spooler's registry is held by another process; try again when it is done";
    case ERROR_READ_FAULT:
      return "the spooler's registry in " + Printable(spooler::StateHome()) + " cannot be read";
    case ERROR_SERVICE_ALREADY_RUNNING:
      return "the spooler is already running";
    case ERROR_SERVICE_NOT_ACTIVE:
      return "the spooler is not running";
    // An unlisted number is shown in decimal, as in "the spooler refused (error n)", so the user
    // can still look it up.
    default:
      return "the spooler refused (error " + std::to_string(error) + ")";
  }
}

std::string Printable(const std::string& text) { return options::TerminalSafe(text); }

std::string MillimetreText(long microns) { return ThousandthsText(microns) + " mm"; }

void SayNames(const std::vector<std::string>& names) {
  // Writing size()+1 bytes from c_str() includes the terminating NUL, which ends each name.
  for (const std::string& name : names) std::fwrite(name.c_str(), 1, name.size() + 1, stdout);
  std::fflush(stdout);
}

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace spooler_admin
