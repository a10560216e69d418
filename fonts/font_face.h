#pragma once
// One opened font face: the file's bytes, its metrics in font units, its character map and glyph advances.
// Faces are opened once per process by the matcher (font_match.h) and shared; a face is immutable once
// opened and safe to use from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fonts {

// Everything in font design units (unitsPerEm to the em). Descents are positive distances below the baseline;
// positions are signed distances above it (an underline below the baseline has a negative position).
struct FontMetrics {
  int unitsPerEm = 2048;
  int winAscent = 0;   // GDI's cell ascent (OS/2 usWinAscent, hhea when there is no OS/2 table)
  int winDescent = 0;  // GDI's cell descent
  int hheaAscender = 0;
  int hheaDescender = 0;  // positive
  int hheaLineGap = 0;
  int avgCharWidth = 0;  // weighted lowercase average (as OS/2 xAvgCharWidth once was), else xAvgCharWidth
  int underlinePosition = 0;  // top of the underline stroke
  int underlineThickness = 0;
  int strikeoutPosition = 0;  // top of the strikeout stroke
  int strikeoutSize = 0;
  int weightClass = 400;  // OS/2 usWeightClass
  bool italic = false;    // the face itself is italic or oblique
  uint16_t fsType = 0;    // OS/2 embedding rights

  int CellHeight() const { return winAscent + winDescent; }
  // GDI's external leading: the room the face asks for between lines beyond its cell.
  int ExternalLeading() const;
  // Distance from one baseline to the next, the family's line spacing.
  int LineSpacing() const { return CellHeight() + ExternalLeading(); }
};

class FontFace {
public:
  // Opens face `faceIndex` of a TrueType/OpenType file (or collection). Null, with `error` set, when the file
  // cannot be read or is not a scalable sfnt font.
  static std::shared_ptr<const FontFace> Open(const std::string& path, int faceIndex, std::string& error);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& path() const { return path_; }
  int faceIndex() const { return faceIndex_; }
  const std::string& familyName() const { return familyName_; }
  const std::string& styleName() const { return styleName_; }
  const FontMetrics& metrics() const { return metrics_; }
  int glyphCount() const { return glyphCount_; }
  // The whole file, as read (for a collection: every face).
  const std::vector<uint8_t>& fileBytes() const { return bytes_; }

  // Glyph of a Unicode code point; 0 (.notdef) when the face has none.
  uint16_t GlyphIndex(char32_t codePoint) const;
  // Glyph of symbol code 0x20-0xFF in the face's Microsoft symbol character map (U+F020-U+F0FF there); 0 when
  // the face has no symbol map or nothing at that code. A real symbol font is drawn through this map.
  uint16_t SymbolGlyphIndex(uint8_t code) const;
  // Advance width of a glyph in font units; 0 for an index outside the face.
  int AdvanceUnits(uint16_t glyph) const;

private:
  FontFace() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int faceIndex_ = 0;
  std::string familyName_;
  std::string styleName_;
  FontMetrics metrics_;
  int glyphCount_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace fonts
