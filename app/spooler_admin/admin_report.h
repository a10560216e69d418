#pragma once
// How tessaly-spooler tells what happened: its error line, the words for the spooler's error numbers, and
// text a terminal shows safely.
#include <string>

#include "winapi/win_types.h"

namespace spooler_admin {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the spooler refused or failed; nothing changed
constexpr int kExitUsage = 2;    // the command line was wrong

// Writes "tessaly-spooler: <subject>: <message>" as one line on standard error and returns kExitFailure.
int Fail(const std::string& subject, const std::string& message);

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

}  // namespace spooler_admin
