/*
 * Builds the XPS Glyphs element for a GDI glyph run and ties it to the run's embedded font.
 * FormatGlyphs pairs characters with glyphs when their counts match, drops characters XML cannot
 * carry, and turns advances into hundredths of the em. MakeGlyphsMarkup registers the font first,
 * then formats with the part name it gets back.
 */
#include "xps/glyphs_markup.h"


#include "options/utf8.h"
#include "xps/xml_text.h"

namespace xps {
namespace {

bool IsIdentity(const gdi::Matrix& m) {
  // The comparison is exact: any other matrix, however close, is written out as a RenderTransform.
  return m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1 && m.dx == 0 && m.dy == 0;
}

struct Mapping {
  char32_t codePoint;
  uint16_t glyph;
  double advance;
};

std::string FormatMatrix(const gdi::Matrix& m) {
  // Written in XPS matrix order, linear parts to 6 decimals and offsets to 4.
  return FormatNumber(m.m11, 6) + "," + FormatNumber(m.m12, 6) + "," + FormatNumber(m.m21, 6) + "," +
         FormatNumber(m.m22, 6) + "," + FormatNumber(m.dx, 4) + "," + FormatNumber(m.dy, 4);
}

}  // namespace

std::string FormatUnicodeString(std::string_view utf8) {
  std::string escaped = EscapeAttribute(utf8);
  // Tested on the escaped text, so only a "{" still leading after escaping gets "{}" in front; a
  // "{" later in the text is left alone.
  if (!escaped.empty() && escaped[0] == '{') escaped.insert(0, "{}");
  return escaped;
}

std::string FormatGlyphs(const gdi::GlyphRun& run, const std::string& fontUri) {
  if (run.glyphIndices.empty() || !(run.emSize > 0)) return {};
  const std::u32string chars = options::DecodeUtf8(run.text);
  double originX = run.origin.x;
  std::string text;
  std::string indices;
  auto addIndex = [&](const std::string& cluster, uint16_t glyph, double advance) {
    if (!indices.empty()) indices += ';';
    // An advance of 6 at emSize 12 gives 50.
    indices += cluster + std::to_string(glyph) + "," + FormatNumber(advance * 100.0 / run.emSize, 4);
  };
  auto advanceAt = [&](size_t i) { return i < run.advances.size() ? run.advances[i] : 0.0; };

  // Counts are compared in code points, so a character outside the BMP counts once, like its
  // single glyph.
  if (chars.size() == run.glyphIndices.size()) {
    std::vector<Mapping> kept;
    for (size_t i = 0; i < chars.size(); ++i) {
      if (IsXmlChar(chars[i])) {
        kept.push_back({chars[i], run.glyphIndices[i], advanceAt(i)});
      } else if (!kept.empty()) {
        kept.back().advance += advanceAt(i);  // the dropped glyph's room stays
      } else {
        // A forbidden character before any kept one moves the start instead: an advance of 5
        // shifts OriginX by 5.
        originX += advanceAt(i);
      }
    }
    if (kept.empty()) return {};
    std::u32string keptText;
    for (const Mapping& m : kept) {
      keptText.push_back(m.codePoint);
      addIndex(m.codePoint >= 0x10000 ? "(2:1)" : "", m.glyph, m.advance);
    }
    text = options::EncodeUtf8(keptText);
  } else {
    // Clusters the producer did not map one to one: the glyphs as they are, the text for searching.
    for (size_t i = 0; i < run.glyphIndices.size(); ++i) addIndex("", run.glyphIndices[i], advanceAt(i));
    text = run.text;
  }

  std::string out = "<Glyphs Fill=\"" + FormatColor(run.argb) + "\" FontUri=\"" + EscapeAttribute(fontUri) +
                    "\" FontRenderingEmSize=\"" + FormatNumber(run.emSize, 4) + "\" OriginX=\"" +
                    FormatNumber(originX, 4) + "\" OriginY=\"" + FormatNumber(run.origin.y, 4) + "\"";
  if (run.simulateBold || run.simulateItalic) {
    out += " StyleSimulations=\"";
    out += run.simulateBold && run.simulateItalic ? "BoldItalicSimulation"
           : run.simulateBold                     ? "BoldSimulation"
                                                  : "ItalicSimulation";
    out += "\"";
  }
  if (!IsIdentity(run.deviceMatrix)) out += " RenderTransform=\"" + FormatMatrix(run.deviceMatrix) + "\"";
  const std::string unicode = FormatUnicodeString(text);
  // An empty text leaves out the attribute rather than writing an empty one.
  if (!unicode.empty()) out += " UnicodeString=\"" + unicode + "\"";
  out += " Indices=\"" + indices + "\"/>";
  return out;
}

bool MakeGlyphsMarkup(const gdi::GlyphRun& run, FontEmbedder& fonts, std::string& markup, FontEmbedder::Use& use,
                      std::string& error) {
  FontEmbedder::Use registered;
  // Every glyph index in the run is registered, including any that FormatGlyphs later drops with a
  // forbidden character, and the font stays registered even when the markup comes back empty.
  if (!fonts.Register(run.fontPath, run.faceIndex, run.glyphIndices, registered, error)) return false;
  markup = FormatGlyphs(run, registered.partName);
  use = registered;
  return true;
}

}  // namespace xps
