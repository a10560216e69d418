#pragma once
// The paper and margin texts of tessaly-spooler's options.
#include <optional>
#include <string>

#include "printing/paper_request.h"
#include "platform_types/win_types.h"

namespace spooler_admin {

// A paper text as a change of a printer's default paper. First as 'tessaly -paper' reads it (a standard paper
// number, or a size such as 8.5x11in, 210x297mm, 612x792pt), through the converter's own parser; when that
// names no paper, as the name of a registered form, looked up through formsPrinter (any open printer; null:
// only the built-in form names are known). A built-in form becomes its standard paper number, a user form
// its size. Nothing when the text names no paper a printer can default to ("auto" included).
std::optional<printing::PrinterChangeRequest> ReadPaperText(const std::string& text, HANDLE formsPrinter);

// Unprintable margins "L,T,R,B" (or one value for all four), each a non-negative number with a unit: mm, cm,
// in or pt, in any letter case, as -paper takes its units. A value without a unit takes the unit of the last value that has one ("0.25,0.25,0.25,0.25in").
// Thousandths of a millimetre, rounded; nothing when the text does not read or a margin exceeds a metre.
std::optional<RECT> ReadMargins(const std::string& text);

}  // namespace spooler_admin
