#pragma once
// Font subsetting for embedding, done by HarfBuzz's subsetter: the subset keeps the outlines of the glyphs a
// document uses (with the components of composite glyphs and the hinting) and empties every other glyph
// without renumbering, so glyph indices measured against the original face stay valid in the subset. Layout
// tables a fixed-layout document never consults (GSUB, GPOS, GDEF, kern, ...) are left out, glyph names
// dropped, and the character map keeps only the characters of the kept glyphs.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fonts {

// Builds a standalone font from face `faceIndex` of `fontBytes` (a font or a collection) keeping the outlines
// of `glyphs`, of .notdef and of every component their composite glyphs use. False, with `out` untouched and
// `error` set, when the data is not a font face the subsetter can handle.
bool SubsetFace(const std::vector<uint8_t>& fontBytes, int faceIndex, const std::set<uint16_t>& glyphs,
                std::vector<uint8_t>& out, std::string& error);

// The whole face `faceIndex` as a standalone font with every table (what is embedded when the face cannot or
// may not be subset). False, with `out` untouched and `error` set, when the data holds no such face.
bool ExtractFace(const std::vector<uint8_t>& fontBytes, int faceIndex, std::vector<uint8_t>& out,
                 std::string& error);

}  // namespace fonts
