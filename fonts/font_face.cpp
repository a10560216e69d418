#include "fonts/font_face.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace fonts {

int FontMetrics::ExternalLeading() const {
  // The hhea line gap is measured from the hhea extent; what of it the win cell does not already cover
  // becomes the leading.
  const int hheaLine = hheaAscender + hheaDescender + hheaLineGap;
  return std::max(0, hheaLine - CellHeight());
}

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool symbolMap = false;  // only a Microsoft symbol cmap: characters live at U+F000 + code
  std::vector<uint16_t> advances;
  std::vector<uint16_t> symbolGlyphs;  // codes 0x20-0xFF of the symbol map; empty without one
  mutable std::mutex mutex;  // FreeType faces are not safe for concurrent use

  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int ClassicAverageWidth(FT_Face face, const std::vector<uint16_t>& advances) {
  static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2, 166};
  int64_t sum = 0;
  for (int i = 0; i < 27; ++i) {
    const FT_ULong c = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
    const FT_UInt g = FT_Get_Char_Index(face, c);
    if (g == 0 || g >= advances.size()) return 0;
    sum += static_cast<int64_t>(advances[g]) * kWeights[i];
  }
  return static_cast<int>(sum / 1000);
}

// The glyphs of a symbol character map, read once so lookups need not switch the face's active map.
std::vector<uint16_t> ReadSymbolGlyphs(FT_Face face, int glyphCount) {
  std::vector<uint16_t> glyphs;
  FT_CharMap active = face->charmap;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->encoding != FT_ENCODING_MS_SYMBOL || FT_Set_Charmap(face, face->charmaps[i]) != 0)
      continue;
    glyphs.assign(0xE0, 0);
    for (FT_ULong code = 0x20; code <= 0xFF; ++code) {
      FT_UInt g = FT_Get_Char_Index(face, 0xF000 + code);
      if (g == 0) g = FT_Get_Char_Index(face, code);  // some symbol maps start at 0x0020
      if (g < static_cast<FT_UInt>(glyphCount)) glyphs[code - 0x20] = static_cast<uint16_t>(g);
    }
    break;
  }
  if (active) FT_Set_Charmap(face, active);
  return glyphs;
}

void FillMetrics(FT_Face face, const std::vector<uint16_t>& advances, FontMetrics& m) {
  m.unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  if (hhea) {
    m.hheaAscender = hhea->Ascender;
    m.hheaDescender = -hhea->Descender;
    m.hheaLineGap = hhea->Line_Gap;
  } else {
    m.hheaAscender = face->ascender;
    m.hheaDescender = -face->descender;
  }
  const bool haveOs2 = os2 && os2->version != 0xFFFF;
  if (haveOs2 && os2->usWinAscent + os2->usWinDescent > 0) {
    m.winAscent = os2->usWinAscent;
    m.winDescent = os2->usWinDescent;
  } else {
    m.winAscent = m.hheaAscender;
    m.winDescent = m.hheaDescender;
  }
  if (m.winAscent + m.winDescent <= 0) {
    m.winAscent = m.unitsPerEm * 4 / 5;
    m.winDescent = m.unitsPerEm / 5;
  }
  // The average width GDI scales lfWidth against is the classic weighted average of the lowercase letters
  // and the space (OS/2 versions 0-2). Later versions average every glyph instead, which makes a
  // metric-compatible face (Liberation Serif for Times New Roman) differ from its original, so the classic
  // average is computed from the advances whenever the face has those characters.
  m.avgCharWidth = ClassicAverageWidth(face, advances);
  if (m.avgCharWidth <= 0) m.avgCharWidth = haveOs2 ? os2->xAvgCharWidth : 0;
  if (m.avgCharWidth <= 0) {
    int64_t sum = 0;
    int count = 0;
    for (uint16_t a : advances) {
      if (a > 0) {
        sum += a;
        ++count;
      }
    }
    m.avgCharWidth = count > 0 ? static_cast<int>(sum / count) : m.unitsPerEm / 2;
  }
  if (post && post->underlineThickness > 0) {
    // The raw table value: the top of the stroke relative to the baseline.
    m.underlineThickness = static_cast<int>(post->underlineThickness);
    m.underlinePosition = static_cast<int>(post->underlinePosition);
  } else {
    m.underlineThickness = std::max(1, m.unitsPerEm / 20);
    m.underlinePosition = -m.unitsPerEm / 10;
  }
  if (haveOs2 && os2->yStrikeoutSize > 0) {
    m.strikeoutSize = os2->yStrikeoutSize;
    m.strikeoutPosition = os2->yStrikeoutPosition;
  } else {
    m.strikeoutSize = m.underlineThickness;
    m.strikeoutPosition = m.winAscent / 3 + m.strikeoutSize / 2;
  }
  m.weightClass = haveOs2 && os2->usWeightClass > 0 ? os2->usWeightClass : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
  m.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  m.fsType = haveOs2 ? os2->fsType : 0;
}

}  // namespace

std::shared_ptr<const FontFace> FontFace::Open(const std::string& path, int faceIndex, std::string& error) {
  std::shared_ptr<FontFace> f(new FontFace());
  f->impl_ = std::make_unique<Impl>();
  f->path_ = path;
  f->faceIndex_ = faceIndex;
  if (!ReadFile(path, f->bytes_) || f->bytes_.empty()) {
    error = "cannot read font file " + path;
    return nullptr;
  }
  Impl& impl = *f->impl_;
  if (FT_Init_FreeType(&impl.library) != 0) {
    error = "FreeType cannot start";
    return nullptr;
  }
  if (FT_New_Memory_Face(impl.library, f->bytes_.data(), static_cast<FT_Long>(f->bytes_.size()), faceIndex,
                         &impl.face) != 0) {
    error = "not a font FreeType can open: " + path;
    return nullptr;
  }
  FT_Face face = impl.face;
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) {
    error = "not a scalable TrueType/OpenType font: " + path;
    return nullptr;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) != 0) {
      error = "font has no Unicode character map: " + path;
      return nullptr;
    }
    impl.symbolMap = true;
  }
  f->glyphCount_ = static_cast<int>(std::min<FT_Long>(face->num_glyphs, 65535));
  impl.advances.resize(static_cast<size_t>(f->glyphCount_));
  for (int g = 0; g < f->glyphCount_; ++g) {
    FT_Fixed adv = 0;
    if (FT_Get_Advance(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &adv) == 0)
      impl.advances[static_cast<size_t>(g)] = static_cast<uint16_t>(std::clamp<FT_Fixed>(adv, 0, 65535));
  }
  FillMetrics(face, impl.advances, f->metrics_);
  impl.symbolGlyphs = ReadSymbolGlyphs(face, f->glyphCount_);
  f->familyName_ = face->family_name ? face->family_name : "";
  f->styleName_ = face->style_name ? face->style_name : "";
  return f;
}

FontFace::~FontFace() = default;

uint16_t FontFace::GlyphIndex(char32_t codePoint) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  FT_ULong code = codePoint;
  if (impl_->symbolMap && code < 0x100) code += 0xF000;
  FT_UInt g = FT_Get_Char_Index(impl_->face, code);
  return g < static_cast<FT_UInt>(glyphCount_) ? static_cast<uint16_t>(g) : 0;
}

uint16_t FontFace::SymbolGlyphIndex(uint8_t code) const {
  const std::vector<uint16_t>& glyphs = impl_->symbolGlyphs;
  return code >= 0x20 && !glyphs.empty() ? glyphs[code - 0x20] : 0;
}

int FontFace::AdvanceUnits(uint16_t glyph) const {
  return glyph < impl_->advances.size() ? impl_->advances[glyph] : 0;
}

}  // namespace fonts
