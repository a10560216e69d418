/*
 * Writes user-facing failure lines to standard error under a settable program name, making every
 * part terminal-safe. It also maps failed output to an exit code and file errno values to plain
 * words.
 */
#include "app/user_notice.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "options/terminal_printer.h"
#include "options/terminal_text.h"

namespace app {

namespace {
char g_programName[200] = "tessaly";
}  // namespace

void SetNoticeProgramName(const char* name) {
  // A null or empty name keeps the current one; a name longer than 199 characters is cut short.
  if (name && *name) std::snprintf(g_programName, sizeof g_programName, "%s", name);
}

void TellUser(const char* subject, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off silently.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Names in the line come from outside (file names, printer names, list entries): they must not drive the
  // terminal the line is shown on.
  options::Terminal().Err(options::TerminalSafe(g_programName) + ": " + options::TerminalSafe(subject) + ": " +
                         options::TerminalSafe(text) + "\n");
}

int ExitCodeAfterOutput(int exitCode) {
  // Cleared first so that a stale errno is not blamed; EIO is reported when the failure left errno
  // at 0.
  errno = 0;
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!lost) return exitCode;
  const int error = errno != 0 ? errno : EIO;
  TellUser("standard output", "cannot be written: %s", std::strerror(error));
  return kExitOutputLost;
}

const char* FileProblem(int error) {
  switch (error) {
    case ENOENT: return "no such file or folder";
    case EACCES: return "permission denied";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the path is too long";
    case ELOOP: return "too many symbolic links in the path";
    case EISDIR: return "it is a folder, not a file";
    // Any other value gets the C library's own message.
    default: return std::strerror(error);
  }
}

}  // namespace app
