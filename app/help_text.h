#pragma once
// The help text shown when a command line cannot be used, and on --help.
#include <cstdio>

#include "options/option_spec.h"

namespace app {

// Where the table of standard paper numbers is, relative to the top of the source tree; help line 9 shows it.
inline constexpr const char kPaperReferenceAddress[] = "docs/paper-sizes.md";

// The version line, first line of the help text.
inline constexpr const char kVersionLine[] = "Tessaly v2.0\n";

// Writes the help text with programName in the usage and example lines: everything to out except the usage
// block, which goes to usageOut (standard output and standard error for a refused command line).
void PrintHelp(const char* programName, const OptionSpec* table, std::FILE* out, std::FILE* usageOut);

}  // namespace app
