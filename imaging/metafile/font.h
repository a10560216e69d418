#pragma once
// The one place where a metafile's logical font becomes real faces and a size, by GDI's rules: the face name,
// weight and slant go through the font matcher (fontconfig, with the metric-compatible substitutes for the
// common Windows faces); the height and width come from the matched face's own metrics (fonts/font_size.h);
// symbol-font codes go through the face's symbol map or the characters they stand for; and a character the
// face cannot draw is drawn with the nearest face that can.
#include <cairo.h>

#include <string>
#include <vector>

#include "fonts/font_match.h"
#include "fonts/symbol_charset.h"
#include "imaging/metafile/dc.h"

namespace imaging::metafile {

// A logical font realised in output pixels.
struct RealizedFont {
  fonts::FontRequest request;
  fonts::MatchedFont match;  // never null in a realised font
  double em = 0;             // em height
  double widthScale = 1;     // horizontal stretch that lfWidth asks for
  double ascent = 0;         // the face's cell above and below the baseline
  double descent = 0;
  bool symbol = false;  // SYMBOL_CHARSET: codes 0x20-0xFF address the face's symbol code page
  fonts::SymbolSet symbolSet = fonts::SymbolSet::Symbol;
};

// Realises `font` for output pixels of pixelsPerUnitX/Y per logical unit; a zero height gives defaultEm
// pixels of em. False when no font is installed at all.
bool RealizeFont(const Font& font, double pixelsPerUnitX, double pixelsPerUnitY, double defaultEm,
                 RealizedFont& out);

// One character laid out: the face that draws it, its glyph there and its advance in output pixels.
struct TextGlyph {
  fonts::MatchedFont face;
  uint16_t glyph = 0;
  double advance = 0;
};
std::vector<TextGlyph> LayOutText(const RealizedFont& font, const std::u32string& text);

// The cairo face of a matched face, with its bold or slant simulated when asked; a new reference the caller
// destroys with cairo_font_face_destroy, or null when cairo cannot open the file.
cairo_font_face_t* CairoFace(const fonts::MatchedFont& face);

// Text of a byte string in the font's character set: cp1252 for the Western sets; for SYMBOL_CHARSET each
// byte's symbol code, at kSymbolCodeBase + byte. One code point per input byte, so per-byte advances stay
// aligned.
std::u32string AnsiToText(const uint8_t* bytes, size_t count, uint8_t charSet);
// UTF-16LE code units to code points; unpaired surrogates become U+FFFD. `unitsPerCodePoint`, when given,
// receives the number of code units behind each code point, so per-unit advances can be summed per code point.
std::u32string Utf16ToText(const uint8_t* bytes, size_t units, std::vector<int>* unitsPerCodePoint);

}  // namespace imaging::metafile
