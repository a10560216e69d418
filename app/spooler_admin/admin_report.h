#pragma once
// How tessaly-spooler tells what happened: its error line, the words for the spooler's error numbers, and
// text a terminal shows safely.
#include <string>
#include <vector>

#include "platform_types/win_types.h"

namespace spooler_admin {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the spooler refused or failed; nothing changed
constexpr int kExitUsage = 2;    // the command line was wrong

// Writes "tessaly-spooler: <subject>: <message>" as one line on standard error and returns kExitFailure.
// After ReportFailuresAsJson(true) it also writes {"error":{"subject":...,"message":...,"exitStatus":1}} as
// one line on standard output, so a script reading --json output always gets a document.
int Fail(const std::string& subject, const std::string& message);
void ReportFailuresAsJson(bool json);

// The same line for a wrong argument; returns kExitUsage.
int FailUsage(const std::string& subject, const std::string& message);

// Reports a done change: {"<jsonKey>":"<name>"} with json, else the sentence.
int ReportDone(bool json, const char* jsonKey, const std::string& name, const std::string& sentence);

// Words for an error number the spooler or the service control manager set.
std::string DescribeError(DWORD error);

// The text with control characters replaced by '?', so a name cannot drive the terminal.
std::string Printable(const std::string& text);

// "215.9 mm" for 215900 thousandths of a millimetre.
std::string MillimetreText(long microns);

// Writes text to standard output and flushes it.
void Say(const std::string& text);

// Writes the names on standard output, each ended by a NUL byte (as find -print0 does), so that any name
// a script or the shell completion reads back is the name itself, line breaks and quotes included.
void SayNames(const std::vector<std::string>& names);

}  // namespace spooler_admin
