#pragma once
// The one place where a metafile's logical font becomes a real font face: the face name, weight and slant go
// through the font matcher (fontconfig, with the metric-compatible substitutes for the common Windows faces),
// and the matched file becomes a cairo FreeType face, with bold or italic simulated when the family lacks them.
#include <cairo.h>

#include <string>

#include "imaging/metafile_dc.h"

namespace imaging::metafile {

// A new reference the caller destroys with cairo_font_face_destroy, or null when no font can be found.
cairo_font_face_t* FindFontFace(const Font& font);

// Text of a byte string in the font's character set, as UTF-8: cp1252 for the Western sets, the Symbol
// encoding for SYMBOL_CHARSET. One code point per input byte, so per-byte advances stay aligned.
std::string AnsiToUtf8(const uint8_t* bytes, size_t count, uint8_t charSet);
// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD. `unitsPerCodePoint`, when given, receives
// the number of code units behind each code point, so per-unit advances can be summed per code point.
std::string Utf16ToUtf8(const uint8_t* bytes, size_t units, std::vector<int>* unitsPerCodePoint);

}  // namespace imaging::metafile
