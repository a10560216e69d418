#pragma once
// GDI+'s string layout as a pure function of a face, an em size and a layout rectangle, in world units:
// - each line is padded by 1/6 em at both ends (the first glyph starts 1/6 em right of the rectangle's left);
// - lines are the family's line spacing apart and the first baseline lies one cell ascent below the top;
// - a line feed ends a line (a carriage return before it is ignored); with a non-zero layout width and
//   wrapping allowed, a line breaks after the last space that keeps it within the width (a word wider than
//   the width stays whole); a zero width never wraps;
// - spaces at the end of a line do not count towards its width;
// - advances are the face's design advances scaled to the em, unrounded;
// - the box a line needs (its width and both paddings) is rounded up to the next REAL, and that one rounded
//   width is both what wrapping compares with the layout width and what the bounds report, so a string laid
//   out again in the bounds it was measured in breaks exactly as it did when measured.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fonts/font_face.h"
#include "winapi/gdiplus/gdiplus.h"

namespace gdiplus {

struct LaidOutLine {
  std::u32string chars;  // the line's characters, line feeds removed
  std::vector<uint16_t> glyphs;
  std::vector<double> advances;  // world units
  double width = 0;              // without trailing spaces
  double originX = 0;            // pen position of the first glyph
  double baselineY = 0;
};

struct StringLayout {
  std::vector<LaidOutLine> lines;
  RectF bounds{0, 0, 0, 0};
  int codepointsFitted = 0;  // UTF-16 code units laid out
};

// The layout width a line of lineWidth world units needs, padding included, rounded up to a REAL.
REAL BoxWidthOfLine(double lineWidth, double emSize);

StringLayout LayOutString(const fonts::FontFace& face, double emSize, std::u32string_view text, const RectF& layout,
                          bool wrap);

}  // namespace gdiplus
