#pragma once
// The command-line front end: turns the process arguments into a complete RunSettings.
#include "app/run_settings.h"

namespace app {

// Clears settings, reads the options into it, takes the input path (first positional argument) and the
// output path (second, or the input's name with ".xps"), makes relative paths absolute (the input only when
// it exists) and turns the -wc text into watermark.color. Reorders argv in place.
// Returns 1 when the run can proceed. Returns 0, and the record is of no further use, when:
//   - an option lacks its value or has an invalid number, or there are not one or two positional
//     arguments: the help text is written (and, for more than two, a line on standard error suggesting that
//     an unquoted wildcard pattern was expanded by the shell);
//   - the first positional argument is empty: nothing is written;
//   - a path does not fit its 260-byte buffer (input, output, or the derived output name): one line on
//     standard error; a path is never cut short.
int ReadCommandLine(RunSettings& settings, int argc, char** argv);

// The file name and extension of argv0, as the usage and example lines show it; at most 199 bytes.
void ProgramNameOf(const char* argv0, char (&programName)[200]);

}  // namespace app
