/*
 * Finds the paper a DEVMODEA names and merges one record's settings into another. ResolvePaper and
 * NamesValidPaper follow the same precedence: custom width and length, then standard paper number,
 * then form name. ResolvePaper falls through to lower members, while NamesValidPaper judges only
 * the highest member set. MergeDevMode edits a copy, applies the input's named members, completes
 * a form name with its number or size, and commits only if the result still resolves. DEVMODEA
 * sizes in tenths of a millimetre become microns by multiplying by 100, and MicronsToDots turns
 * microns into device dots.
 */
#include "winapi/spooler/devmode_paper.h"

#include <cmath>
#include <cstring>

#include "winapi/papers/standard_papers.h"

namespace spooler {

namespace {
// The driver's master unit, 1/300 inch. MicronsToDots rounds to this unit before scaling to the
// device resolution.
constexpr int kMasterDpi = 300;

// Zero or negative sides give nothing. The sides swap only when the DM_ORIENTATION bit is set, so
// a landscape value without the bit stays portrait. For example, 210000 x 297000 in landscape
// gives 297000 x 210000.
std::optional<PaperSize> Oriented(const DEVMODEA& devMode, int width, int length) {
  if (width <= 0 || length <= 0) return std::nullopt;
  if ((devMode.dmFields & DM_ORIENTATION) && devMode.dmOrientation == DMORIENT_LANDSCAPE) {
    return PaperSize{length, width};
  }
  return PaperSize{width, length};
}

// The caller's lookup is asked first, so a registered form shadows a standard paper of the same
// name. Standard papers without a fixed size are skipped. An empty name gives nothing without
// calling the lookup.
std::optional<PaperForm> FindForm(const std::string& name, const FormLookup& forms) {
  if (name.empty()) return std::nullopt;
  if (forms) {
    if (auto form = forms(name)) return form;
  }
  if (const StandardPaper* paper = FindStandardPaperByName(name.c_str()); paper && HasFixedSize(*paper)) {
    // Tenths of a millimetre times 100 gives microns, e.g. 2100 becomes 210000.
    return PaperForm{paper->name, paper->widthTenthsMm * 100, paper->lengthTenthsMm * 100, paper->number};
  }
  return std::nullopt;
}

// Zero-fills the member, then copies at most its size minus one byte, so the stored name is always
// terminated and a long name is cut short.
void SetFormName(DEVMODEA& devMode, const std::string& name) {
  std::memset(devMode.dmFormName, 0, sizeof devMode.dmFormName);
  std::memcpy(devMode.dmFormName, name.data(), std::min(name.size(), sizeof devMode.dmFormName - 1));
}
}  // namespace

// strnlen stops at the member's size, so a name that fills the whole member without a terminator
// is read without running past it.
std::string FormNameOf(const DEVMODEA& devMode) {
  const auto* text = reinterpret_cast<const char*>(devMode.dmFormName);
  return std::string(text, strnlen(text, sizeof devMode.dmFormName));
}

std::optional<PaperSize> ResolvePaper(const DEVMODEA& devMode, const FormLookup& forms) {
  DWORD fields = devMode.dmFields;
  // A custom size wins only when both bits are set and both sides are positive. Otherwise the
  // paper number is tried; this is not an error.
  if ((fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH) && devMode.dmPaperWidth > 0 &&
      devMode.dmPaperLength > 0) {
    return Oriented(devMode, devMode.dmPaperWidth * 100, devMode.dmPaperLength * 100);
  }
  if (fields & DM_PAPERSIZE) {
    if (const StandardPaper* paper = FindStandardPaper(devMode.dmPaperSize); paper && HasFixedSize(*paper)) {
      return Oriented(devMode, paper->widthTenthsMm * 100, paper->lengthTenthsMm * 100);
    }
  }
  if (fields & DM_FORMNAME) {
    if (auto form = FindForm(FormNameOf(devMode), forms)) {
      return Oriented(devMode, form->widthMicrons, form->lengthMicrons);
    }
  }
  return std::nullopt;
}

bool NamesValidPaper(const DEVMODEA& devMode, const FormLookup& forms) {
  DWORD fields = devMode.dmFields;
  // Unlike ResolvePaper, once both size bits are set the answer rests on them alone: a width of 0
  // gives false even when dmPaperSize names a standard paper.
  if ((fields & DM_PAPERWIDTH) && (fields & DM_PAPERLENGTH)) {
    return devMode.dmPaperWidth > 0 && devMode.dmPaperLength > 0;
  }
  if (fields & DM_PAPERSIZE) {
    const StandardPaper* paper = FindStandardPaper(devMode.dmPaperSize);
    return paper && HasFixedSize(*paper);
  }
  if (fields & DM_FORMNAME) return FindForm(FormNameOf(devMode), forms).has_value();
  return false;
}

bool MergeDevMode(DEVMODEA& base, const DEVMODEA& input, const FormLookup& forms) {
  // Works on a copy, so every early return false leaves base untouched.
  DEVMODEA merged = base;
  DWORD in = input.dmFields;
  if (in & DM_ORIENTATION) {
    if (input.dmOrientation != DMORIENT_PORTRAIT && input.dmOrientation != DMORIENT_LANDSCAPE) return false;
    merged.dmOrientation = input.dmOrientation;
    merged.dmFields |= DM_ORIENTATION;
  }
  // Any paper bit in the input clears all four paper members of the base, so a stale base width
  // and length cannot outrank the input's paper number.
  if (in & kPaperFields) {
    merged.dmFields &= ~kPaperFields;
    merged.dmPaperSize = 0;
    merged.dmPaperWidth = 0;
    merged.dmPaperLength = 0;
    if (in & DM_PAPERSIZE) merged.dmPaperSize = input.dmPaperSize;
    if (in & DM_PAPERWIDTH) merged.dmPaperWidth = input.dmPaperWidth;
    if (in & DM_PAPERLENGTH) merged.dmPaperLength = input.dmPaperLength;
    // The form name bytes are copied whole, whether or not DM_FORMNAME is set, so the base's old
    // name never survives a new paper.
    std::memcpy(merged.dmFormName, input.dmFormName, sizeof merged.dmFormName);
    merged.dmFields |= in & kPaperFields;
    bool custom = (in & DM_PAPERWIDTH) && (in & DM_PAPERLENGTH) && input.dmPaperWidth > 0 &&
                  input.dmPaperLength > 0;
    bool standard = (in & DM_PAPERSIZE) && FindStandardPaper(input.dmPaperSize) &&
                    HasFixedSize(*FindStandardPaper(input.dmPaperSize));
    // The form name is consulted only when neither a custom size nor a standard number resolves. A
    // missing or unknown name then refuses the merge.
    if (!custom && !standard) {
      if (!(in & DM_FORMNAME)) return false;
      auto form = FindForm(FormNameOf(input), forms);
      if (!form) return false;
      SetFormName(merged, form->name);
      // A built-in form is stored as its standard number, with width and length cleared so they
      // cannot outrank it.
      if (form->paperNumber > 0) {
        merged.dmFields = (merged.dmFields & ~(DM_PAPERWIDTH | DM_PAPERLENGTH)) | DM_PAPERSIZE;
        merged.dmPaperSize = form->paperNumber;
        merged.dmPaperWidth = 0;
        merged.dmPaperLength = 0;
      } else {
        // A user form keeps its name and carries its size, so the paper survives wherever the name is unknown.
        int width = form->widthMicrons / 100;
        int length = form->lengthMicrons / 100;
        // Dividing by 100 gives tenths of a millimetre, e.g. 215900 becomes 2159. A value that is
        // non-positive or too large for a SHORT cannot be carried, so only the form name is left
        // to name the paper.
        if (width <= 0 || length <= 0 || width > 32767 || length > 32767) {
          merged.dmFields &= ~(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH);
        } else {
          merged.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
          merged.dmPaperSize = DMPAPER_USER;
          merged.dmPaperWidth = static_cast<SHORT>(width);
          merged.dmPaperLength = static_cast<SHORT>(length);
        }
      }
    }
  }
  if (in & DM_COPIES) {
    // Zero or negative copies becomes 1.
    merged.dmCopies = input.dmCopies > 0 ? input.dmCopies : 1;
    merged.dmFields |= DM_COPIES;
  }
  if (in & DM_COLOR) {
    merged.dmColor = input.dmColor;
    merged.dmFields |= DM_COLOR;
  }
  if (in & DM_COLLATE) {
    merged.dmCollate = input.dmCollate;
    merged.dmFields |= DM_COLLATE;
  }
  // The final check runs on the merged record, so an input that names no paper still fails when
  // the base's own paper cannot be resolved.
  if (!ResolvePaper(merged, forms)) return false;
  base = merged;
  return true;
}

// For example, A4 width 210000 microns: 210000*300/25400 is 2480.3, rounded to 2480 master units;
// at 600 dpi, 2480*600/300 gives 4960 dots. At 72 dpi the integer division truncates 595.2 to 595.
int MicronsToDots(int microns, int dpi) {
  long long master = std::llround(static_cast<double>(microns) * kMasterDpi / 25400.0);
  return static_cast<int>(master * dpi / kMasterDpi);
}

}  // namespace spooler
