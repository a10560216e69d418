#pragma once
// A small TrueType subsetter for embedding: it keeps the outlines of the glyphs a document uses and empties
// every other glyph, without renumbering, so glyph indices measured against the original face stay valid in
// the subset. Layout tables a fixed-layout document never needs (GSUB, GPOS, kern, hdmx, DSIG, ...) are left
// out and glyph names dropped (post format 3).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fonts {

// Builds a standalone font from face `faceIndex` of `fontBytes` (a font or a collection) keeping the outlines
// of `glyphs`, of .notdef and of every component their composite glyphs use. False, with `out` untouched and
// `error` set, when the data is not a glyf-outline font this reader understands or a table is malformed.
bool SubsetTrueType(const std::vector<uint8_t>& fontBytes, int faceIndex, const std::set<uint16_t>& glyphs,
                    std::vector<uint8_t>& out, std::string& error);

// The whole face `faceIndex` as a standalone font with every table (what is embedded when the face cannot or
// may not be subset). For a plain font file this is a copy with fresh checksums.
bool ExtractFace(const std::vector<uint8_t>& fontBytes, int faceIndex, std::vector<uint8_t>& out,
                 std::string& error);

}  // namespace fonts
