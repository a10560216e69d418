#include "imaging/metafile/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "fonts/font_size.h"

namespace imaging::metafile {
namespace {

constexpr uint8_t kDefaultCharSet = 1;
constexpr uint8_t kSymbolCharSet = 2;

// cp1252's 0x80-0x9F; 0 marks the five unassigned bytes, which stay as the C1 controls Latin-1 gives them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

cairo_font_face_t* CreateFace(const std::string& path, int index, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
  FcPatternAddInteger(pattern, FC_INDEX, index);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    if (face != nullptr) cairo_font_face_destroy(face);
    return nullptr;
  }
  unsigned int synth = 0;
  if (bold) synth |= CAIRO_FT_SYNTHESIZE_BOLD;
  if (italic) synth |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
  if (synth != 0) cairo_ft_font_face_set_synthesize(face, synth);
  return face;
}

// Characters GDI draws as nothing at all but whose advance it keeps.
bool IsSpacing(char32_t c) { return c == 0x20 || c == 0xA0; }

// The glyph for c in `face`, 0 when it has none.
uint16_t GlyphIn(const fonts::MatchedFont& face, char32_t c) { return face.face->GlyphIndex(c); }

}  // namespace

bool RealizeFont(const Font& font, double pixelsPerUnitX, double pixelsPerUnitY, double defaultEm,
                 RealizedFont& out) {
  out.request.faceName = font.faceName;
  out.request.weight = font.weight <= 0 ? 400 : std::min(font.weight, 1000);
  out.request.italic = font.italic;
  std::string error;
  out.match = fonts::MatchFont(out.request, error);
  if (!out.match.face) return false;
  const fonts::FontMetrics& m = out.match.face->metrics();
  // Heights are taken to output pixels first and then realised, as GDI realises a font in device units.
  out.em = fonts::EmForHeight(m, font.height * pixelsPerUnitY, defaultEm);
  out.widthScale = 1;
  if (font.width != 0) {
    double average = fonts::AverageCharWidth(m, out.em);
    double width = std::fabs(static_cast<double>(font.width)) * pixelsPerUnitX;
    if (average > 0 && std::isfinite(width)) out.widthScale = width / average;
  }
  out.ascent = fonts::Scale(m.winAscent, m, out.em);
  out.descent = fonts::Scale(m.winDescent, m, out.em);
  out.symbol = font.charSet == kSymbolCharSet ||
               (font.charSet == kDefaultCharSet && fonts::IsKnownSymbolFace(font.faceName));
  out.symbolSet = fonts::SymbolSetOf(font.faceName);
  return std::isfinite(out.em) && std::isfinite(out.widthScale);
}

std::vector<TextGlyph> LayOutText(const RealizedFont& font, const std::u32string& text) {
  std::vector<TextGlyph> glyphs;
  glyphs.reserve(text.size());
  for (char32_t c : text) {
    TextGlyph g;
    g.face = font.match;
    int code = font.symbol ? fonts::SymbolCodeOf(c) : -1;
    if (code >= 0) {
      // A real symbol font draws the code from its symbol map; any other face draws what the code stands for.
      g.glyph = font.match.face->SymbolGlyphIndex(static_cast<uint8_t>(code));
      if (g.glyph == 0) {
        c = fonts::SymbolToUnicode(font.symbolSet, static_cast<uint8_t>(code));
        if (c == 0) c = 0x20;
      }
    }
    if (g.glyph == 0) g.glyph = GlyphIn(font.match, c);
    if (g.glyph == 0 && !IsSpacing(c)) {
      // What the face cannot draw comes from the nearest face that can; with none, the face's own
      // missing-glyph box stands in, so the place of the character is never left blank.
      fonts::MatchedFont nearest = fonts::MatchFontWithChar(font.request, c);
      if (nearest.face) {
        g.face = nearest;
        g.glyph = GlyphIn(nearest, c);
      }
    }
    g.advance = fonts::Scale(g.face.face->AdvanceUnits(g.glyph), g.face.face->metrics(), font.em) * font.widthScale;
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

cairo_font_face_t* CairoFace(const fonts::MatchedFont& face) {
  // Files select the same few faces over and over; the cache is bounded so a file naming thousands of faces
  // cannot grow it without end.
  static std::mutex mutex;
  static std::map<std::tuple<std::string, int, bool, bool>, cairo_font_face_t*> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto key = std::make_tuple(face.face->path(), face.face->faceIndex(), face.simulateBold, face.simulateItalic);
  auto it = cache.find(key);
  if (it == cache.end()) {
    cairo_font_face_t* created =
        CreateFace(face.face->path(), face.face->faceIndex(), face.simulateBold, face.simulateItalic);
    if (created == nullptr) return nullptr;
    if (cache.size() >= 256) {
      for (auto& entry : cache) cairo_font_face_destroy(entry.second);
      cache.clear();
    }
    it = cache.emplace(key, created).first;
  }
  return cairo_font_face_reference(it->second);
}

std::u32string AnsiToText(const uint8_t* bytes, size_t count, uint8_t charSet) {
  std::u32string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    char32_t c = b;
    if (b < 0x20) {
      c = 0x20;  // controls have no glyph; keep the position
    } else if (charSet == kSymbolCharSet) {
      c = fonts::kSymbolCodeBase + b;
    } else if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) {
      c = kCp1252High[b - 0x80];
    }
    out += c;
  }
  return out;
}

std::u32string Utf16ToText(const uint8_t* bytes, size_t units, std::vector<int>* unitsPerCodePoint) {
  std::u32string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    int used = 1;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      char32_t low = static_cast<char32_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
        used = 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x20) c = 0x20;
    out += c;
    if (unitsPerCodePoint != nullptr) unitsPerCodePoint->push_back(used);
  }
  return out;
}

}  // namespace imaging::metafile
