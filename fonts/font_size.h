#pragma once
// GDI's size rules for a logical font, as pure functions of the face's metrics (font_face.h). All lengths out
// are in logical units of the device context the font is used on (printer dots on a printer page).
#include <cstdint>

#include "fonts/font_face.h"

namespace fonts {

// Largest em height accepted, in logical units; larger requests are clamped so nothing overflows.
constexpr int kMaxEmHeight = 1000000;

// The em height GDI realises for lfHeight: < 0 is the em height itself, > 0 the cell height (ascent + descent)
// from which the em is derived, 0 gives defaultEm. Never below 1.
int EmHeight(const FontMetrics& m, int64_t lfHeight, int defaultEm);
// The same rule unrounded, for devices that place glyphs at fractions of their units (a metafile played into
// pixels): the em for a height in any unit, 0 giving defaultEm.
double EmForHeight(const FontMetrics& m, double lfHeight, double defaultEm);

// The face's average character width (GDI's tmAveCharWidth) at emHeight, unrounded.
double AverageCharWidth(const FontMetrics& m, double emHeight);

// Horizontal scale for lfWidth: 1 for 0, else lfWidth over the face's average character width at emHeight.
// A negative lfWidth counts as its magnitude.
double WidthScale(const FontMetrics& m, int emHeight, int64_t lfWidth);

// The sizes GDI reports for a font realised at emHeight: whole logical units, rounded to nearest.
struct CellMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;           // ascent + descent: GetTextExtentPoint32A's cy
  int externalLeading = 0;
};
CellMetrics CellAt(const FontMetrics& m, int emHeight);

// One glyph's advance as GDI lays it out: the design advance scaled to emHeight and widthScale, rounded to a
// whole logical unit.
int ScaledAdvance(int advanceUnits, const FontMetrics& m, int emHeight, double widthScale);

// A font-unit distance scaled to emHeight, unrounded.
double Scale(int units, const FontMetrics& m, double emHeight);

}  // namespace fonts
