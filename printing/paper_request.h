#pragma once
// The paper request: the -paper text turned into a change of the printer's default paper, and that change
// applied through the spooler.
#include <string>

#include "platform_types/print_types.h"

namespace printing {

// Room for a paper text, terminator included.
constexpr int kPaperCapacity = 200;

// A zero-filled DEVMODEA whose dmFields name the change: DM_PAPERSIZE alone (dmPaperSize, a standard paper
// number) or DM_PAPERLENGTH with DM_PAPERWIDTH (dmPaperLength, dmPaperWidth in tenths of a millimetre).
// dmFields 0 asks for no change.
using PrinterChangeRequest = DEVMODEA;

// Reads the paper text (edited in place: lower-cased and cut at a unit suffix "in", "mm" or "pt", or
// emptied for "auto" in any case) into the request. A text that begins with a letter and is a standard paper's
// name (printing/paper_names.h) is that paper's number. Any other text without "x" is a standard paper number (0 when
// it has no leading digits); otherwise "<width>x<length>" in the unit (inches by default), converted to
// tenths of a millimetre and cut toward zero. Numbers that cannot be read, or are not finite or too large
// for the record (PaperSizeTooLarge), count as 0. 0 when the text is empty (nothing done), else 1. With debug set, the text being
// read is written as a debug line.
int ParsePaperSpec(bool debug, char* paper, PrinterChangeRequest* request);

// Writes the request's paper into settings: a standard paper number replaces a custom size and the other way
// round; the other members stay.
void ApplyPaperRequest(const PrinterChangeRequest& request, DEVMODEA& devMode);

// Applies the request's paper to the printer's default settings held by the spooler (opened with
// PRINTER_ALL_ACCESS, else with the default access) and writes them back, so every later snapshot and
// device context of the printer starts with it. 1 when the defaults were read, changed and written; 0
// otherwise (a refused write included: its error code is then GetLastError()). With debug set, each step and
// failure is written as a debug line.
int ChangePrinterSettings(bool debug, const char* printerName, const PrinterChangeRequest* request);

// True when the text, read as ParsePaperSpec reads it, is a size with a side longer than the printer
// settings' 16-bit fields hold in tenths of a millimetre (3276.7 mm): ParsePaperSpec gives such a side as 0,
// which no printer takes, rather than the low 16 bits of its length.
bool PaperSizeTooLarge(const char* typed);
// The largest side, as the user is told it.
inline constexpr const char* kLargestPaperText = "3276.7 mm (129 in)";

// What to tell the user when the paper typed as -paper could not be set, given the error code of the failed
// change: a text that is no number, name, auto or size (with the nearest paper names), a number that is no
// standard paper, a size the printer refuses, or the spooler's error.
std::string WhyPaperRefused(const char* typed, DWORD error);

}  // namespace printing
