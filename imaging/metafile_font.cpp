/*
 * Converts a metafile's 8-bit and UTF-16LE text to UTF-8 and turns a logical font into a cairo
 * FreeType face. AnsiToUtf8 and Utf16ToUtf8 map each input byte or code unit to one code point and
 * share AppendUtf8 for the encoding. FindFontFace asks the font matcher for a file, builds a face
 * from it through CreateFace, and keeps it in a process-wide cache keyed by face name, clamped
 * weight and italic flag.
 */
#include "imaging/metafile_font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <tuple>

#include "fonts/font_match.h"

namespace imaging::metafile {
namespace {

// Value of the font's character set that selects the Symbol table in AnsiToUtf8 instead of the
// cp1252 high range.
constexpr uint8_t kSymbolCharSet = 2;

// cp1252's 0x80-0x9F; 0 marks the five unassigned bytes, which stay as the C1 controls Latin-1 gives them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Symbol font's encoding for 0x20-0xFF (0: no character there).
constexpr char16_t kSymbol[224] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C,
    0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C,
    0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B,
    0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234,
    0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C,
    0x007D, 0x223C, 0,
    // 0x80-0x9F: unused
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190,
    0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026,
    0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282,
    0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0,
    0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
    0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC,
    0x23AD, 0,
};

// Standard UTF-8 encoding of one code point into one to four bytes; for example U+00E9 gives 0xC3
// (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 | 0xE9 & 0x3F).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A matched face kept for the process: the cairo face holds its own reference.
struct CachedFace {
  // Owned by the cache, which destroys it when the cache is cleared.
  cairo_font_face_t* face = nullptr;
};

// Returns null, destroying any face cairo made in an error state, when fontconfig or cairo fails;
// a good face gets bold or oblique synthesis only when the matcher asked for it.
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

}  // namespace

std::string AnsiToUtf8(const uint8_t* bytes, size_t count, uint8_t charSet) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    char32_t c = b;
    if (charSet == kSymbolCharSet) {
      // Bytes below 0x20, and slots the table leaves at 0, become a space, so every byte still
      // yields exactly one code point.
      c = b >= 0x20 ? kSymbol[b - 0x20] : 0;
      if (c == 0) c = 0x20;
    } else if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) {
      c = kCp1252High[b - 0x80];
    }
    if (c < 0x20) c = 0x20;  // controls have no glyph; keep the position
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf16ToUtf8(const uint8_t* bytes, size_t units, std::vector<int>* unitsPerCodePoint) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    int used = 1;
    // A high surrogate is combined only when a low one follows; for example D83D then DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600 and consumes two units.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      char32_t low = static_cast<char32_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
        used = 2;
      } else {
        // The unit after a bad high surrogate is not consumed, so it is decoded on its own in the
        // next iteration.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x20) c = 0x20;
    AppendUtf8(out, c);
    // One entry per emitted code point: 2 for a combined pair, otherwise 1.
    if (unitsPerCodePoint != nullptr) unitsPerCodePoint->push_back(used);
  }
  return out;
}

cairo_font_face_t* FindFontFace(const Font& font) {
  // Matching goes through fontconfig, which is slow next to drawing a glyph, and files select the same few
  // fonts over and over. The cache is bounded so a file naming thousands of faces cannot grow it without end.
  static std::map<std::tuple<std::string, int, bool>, CachedFace> cache;
  // Weight 0 or below means the default 400, and anything above 1000 is capped. So 0 and 400 share
  // one cache entry, as do 1200 and 1000.
  int weight = font.weight <= 0 ? 400 : (font.weight > 1000 ? 1000 : font.weight);
  auto key = std::make_tuple(font.faceName, weight, font.italic);
  auto it = cache.find(key);
  if (it == cache.end()) {
    fonts::FontRequest request;
    request.faceName = font.faceName;
    request.weight = weight;
    request.italic = font.italic;
    std::string error;
    fonts::MatchedFont matched = fonts::MatchFont(request, error);
    // Failed matches are not cached, so the same missing font is matched again on every call.
    if (!matched.face) return nullptr;
    cairo_font_face_t* face = CreateFace(matched.face->path(), matched.face->faceIndex(), matched.simulateBold,
                                         matched.simulateItalic);
    if (face == nullptr) return nullptr;
    // At 256 entries the whole cache is dropped before inserting. Faces already returned stay
    // alive through the references their callers hold.
    if (cache.size() >= 256) {
      for (auto& entry : cache) cairo_font_face_destroy(entry.second.face);
      cache.clear();
    }
    it = cache.emplace(key, CachedFace{face}).first;
  }
  // Adds a reference for the caller, so the caller's cairo_font_face_destroy leaves the cache's
  // own reference intact.
  return cairo_font_face_reference(it->second.face);
}

}  // namespace imaging::metafile
