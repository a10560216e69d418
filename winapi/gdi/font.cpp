// CreateFontIndirectA and the realisation of logical fonts.
#include "winapi/gdi/font.h"

#include <cstring>

#include "winapi/gdi/gdi_object.h"
#include "winapi/gdi/text.h"
#include "winapi/kernel/last_error.h"

namespace gdi {
namespace {

// fsType bits: 0x0002 restricted licence (unless a looser bit is also set), 0x0200 bitmap embedding only.
bool MayEmbed(uint16_t fsType) {
  if (fsType & 0x0200) return false;
  return (fsType & 0x000E) != 0x0002;
}

}  // namespace

bool ResolveFont(const LOGFONTA& lf, int dpiY, ResolvedFont& out, std::string& error) {
  fonts::FontRequest request;
  request.faceName.assign(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  request.weight = lf.lfWeight;
  request.italic = lf.lfItalic != 0;
  fonts::MatchedFont match = fonts::MatchFont(request, error);
  if (!match.face) return false;
  if (!MayEmbed(match.face->metrics().fsType)) {
    // Printed text is embedded with its font; a face whose licence forbids that would fail the whole job,
    // so the mapper picks the default face instead, as it does for a face that is not installed.
    request.faceName.clear();
    match = fonts::MatchFont(request, error);
    if (!match.face) return false;
  }
  const fonts::FontMetrics& m = match.face->metrics();
  const int defaultEm = MulDiv(12, dpiY > 0 ? dpiY : 600, 72);
  out.logFont = lf;
  out.match = match;
  out.emHeight = fonts::EmHeight(m, lf.lfHeight, defaultEm);
  out.widthScale = fonts::WidthScale(m, out.emHeight, lf.lfWidth);
  out.cell = fonts::CellAt(m, out.emHeight);
  return true;
}

bool ResolveSelectedFont(const DeviceContext& dc, ResolvedFont& out, std::string& error) {
  auto* font = FindObjectAs<FontObject>(dc.state.font, ObjectKind::Font);
  if (font == nullptr) font = FindObjectAs<FontObject>(StockFont(), ObjectKind::Font);
  LOGFONTA lf{};
  if (font != nullptr) lf = font->logFont;
  return ResolveFont(lf, dc.setup.dpiY, out, error);
}

TextLine LayOutLine(const ResolvedFont& font, std::u32string_view chars) {
  TextLine line;
  line.chars.assign(chars);
  line.glyphs.reserve(chars.size());
  line.advances.reserve(chars.size());
  const fonts::FontFace& face = *font.match.face;
  for (char32_t c : chars) {
    const uint16_t glyph = face.GlyphIndex(c);
    const int advance = fonts::ScaledAdvance(face.AdvanceUnits(glyph), face.metrics(), font.emHeight, font.widthScale);
    line.glyphs.push_back(glyph);
    line.advances.push_back(advance);
    line.width += advance;
  }
  return line;
}

uint32_t ArgbOf(COLORREF color, uint8_t alpha) {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(GetRValue(color)) << 16 |
         static_cast<uint32_t>(GetGValue(color)) << 8 | GetBValue(color);
}

}  // namespace gdi

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
  if (logFont == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The face is matched now, so a font that can never draw fails here rather than at TextOutA.
  gdi::ResolvedFont resolved;
  std::string error;
  if (!gdi::ResolveFont(*logFont, 600, resolved, error)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTA copy = *logFont;
  copy.lfFaceName[LF_FACESIZE - 1] = '\0';
  return reinterpret_cast<HFONT>(gdi::AddObject(std::make_unique<gdi::FontObject>(copy)));
}
