#pragma once
// How the XPS driver reads and merges the paper of a DEVMODEA. Pure functions over the record; forms are
// looked up through a callback so the registry stays out of these rules (and tests can supply a table).
//
// A DEVMODEA names its paper, in this order of precedence:
//   1. dmPaperWidth and dmPaperLength (tenths of a millimetre), when both DM_PAPERWIDTH and DM_PAPERLENGTH
//      are set and both are positive;
//   2. dmPaperSize, when DM_PAPERSIZE is set and it is a standard paper number with a size of its own;
//   3. dmFormName, when DM_FORMNAME is set: a registered form (built-in or user).
// DM_ORIENTATION with DMORIENT_LANDSCAPE swaps the sides.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform_types/print_types.h"

namespace spooler {

struct PaperForm {
  std::string name;
  int widthMicrons = 0;  // thousandths of a millimetre
  int lengthMicrons = 0;
  short paperNumber = 0;  // the standard paper number of a built-in form, 0 for a user form
};

using FormLookup = std::function<std::optional<PaperForm>(const std::string& name)>;

struct PaperSize {
  int widthMicrons = 0;  // orientation applied
  int lengthMicrons = 0;
};

constexpr DWORD kPaperFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

// The paper the record names, or nothing when it names none that can be resolved.
std::optional<PaperSize> ResolvePaper(const DEVMODEA& devMode, const FormLookup& forms);

// True when the member of highest precedence that dmFields names holds a paper that can be resolved: the
// stricter check for settings that are stored, so a request such as paper number 0 is refused instead of
// silently falling back to a lower member.
bool NamesValidPaper(const DEVMODEA& devMode, const FormLookup& forms);

// The form name held in dmFormName (stops at the terminator or the member's end).
std::string FormNameOf(const DEVMODEA& devMode);

// Merges the members `input` names in its dmFields into `base`, as a driver does: a paper named in the input
// replaces the base's paper entirely (all four paper bits), orientation, copies, colour, collation and the
// print quality are taken when named. A form name is completed with the paper it stands for (its standard
// number, or DMPAPER_USER with its width and length). False when the input names a paper that cannot be
// resolved or an unknown orientation; base is then unchanged.
bool MergeDevMode(DEVMODEA& base, const DEVMODEA& input, const FormLookup& forms);

// Device dots for a length at `dpi`. The driver keeps page sizes in its master unit of 1/300 inch, rounded to
// the nearest unit, and scales that to device dots; an A4 page at 600 dpi is therefore 4960 x 7016 dots and
// Letter 5100 x 6600.
int MicronsToDots(int microns, int dpi);

}  // namespace spooler
