#pragma once
// How GDI realises a logical font on a printer device context: the real face the LOGFONTA matches, its em
// height and horizontal scale in logical units, and the cell GDI reports; and how a line of text is laid out
// in it. Shared by the text calls (text.cpp) and GDI+ (winapi/gdiplus), which draws with a DC's font.
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_match.h"
#include "fonts/font_size.h"
#include "winapi/gdi/dc.h"

namespace gdi {

struct ResolvedFont {
  LOGFONTA logFont{};
  fonts::MatchedFont match;  // match.face is never null in a resolved font
  int emHeight = 1;          // logical units
  double widthScale = 1.0;   // lfWidth against the face's average character width
  fonts::CellMetrics cell;   // ascent, descent and cell height at emHeight, logical units
};

// Realises lf for a device of vertical resolution dpiY (a zero lfHeight is 12 points there). False, with
// `error` set, when no face can be found.
bool ResolveFont(const LOGFONTA& lf, int dpiY, ResolvedFont& out, std::string& error);
// The font selected in dc (the stock font when the selection is not a live font).
bool ResolveSelectedFont(const DeviceContext& dc, ResolvedFont& out, std::string& error);

// One line of text in a resolved font: a glyph and a whole-unit advance per character, as GDI lays text out
// (no kerning, no shaping).
struct TextLine {
  std::u32string chars;
  std::vector<uint16_t> glyphs;
  std::vector<int> advances;  // logical units, width scale applied
  int64_t width = 0;          // sum of advances
};
TextLine LayOutLine(const ResolvedFont& font, std::u32string_view chars);

// 0xFFRRGGBB of a COLORREF (0x00BBGGRR).
uint32_t ArgbOf(COLORREF color, uint8_t alpha = 0xFF);

}  // namespace gdi
