#pragma once
// The line that tells the user about a failure they caused or can fix, on standard error:
// "tessaly: <file or option>: <what happened>". Standard output and the exit code are never touched, so
// scripts that read them see exactly what they saw before.

namespace app {

// Writes "<program>: <subject>: <formatted text>\n" to standard error and flushes it.
void TellUser(const char* subject, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The program name the lines begin with ("tessaly" until set).
void SetNoticeProgramName(const char* name);

// Exit code -1 (seen as 255): standard output could not be written, so what the run printed there is lost.
constexpr int kExitOutputLost = -1;

// The run's exit code once standard output is flushed: exitCode, or kExitOutputLost (with a line on standard
// error) when anything written to standard output could not be written (a full disk, /dev/full, a closed
// pipe).
int ExitCodeAfterOutput(int exitCode);

// Plain words for an errno value met while opening or finding a file: "no such file or folder", ...
const char* FileProblem(int error);

}  // namespace app
