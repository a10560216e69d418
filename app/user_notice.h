#pragma once
// The line that tells the user about a failure they caused or can fix, on standard error:
// "tessaly: <file or option>: <what happened>". Standard output and the exit code are never touched, so
// scripts that read them see exactly what they saw before.

namespace app {

// Writes "<program>: <subject>: <formatted text>\n" to standard error and flushes it.
void TellUser(const char* subject, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The program name the lines begin with ("tessaly" until set).
void SetNoticeProgramName(const char* name);

// Plain words for an errno value met while opening or finding a file: "no such file or folder", ...
const char* FileProblem(int error);

}  // namespace app
