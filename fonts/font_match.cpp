/*
 * Resolves a logical font request to an opened face through fontconfig, with one process-wide
 * cache guarded by a single mutex. MatchFont maps the face name to a substitute family and clamps
 * the weight. On the first sight of a request it asks fontconfig for three families in turn and
 * remembers the file and index that opened, so later identical requests skip fontconfig.
 * MatchFontWithChar walks fontconfig's closeness-sorted list for the request, fetched once per
 * request, for the first font whose map holds a character, and remembers the outcome, misses
 * included. Every face is opened through OpenLocked, so a successfully opened path and index pair
 * is opened only once.
 */
#include "fonts/font_match.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace fonts {
namespace {

// `face` is compared case-insensitively against the request; `family` is the name then handed to
// fontconfig.
struct Substitute {
  const char* face;
  const char* family;
};

// Faces the printing code names, with the free families designed to the same advance widths.
constexpr Substitute kSubstitutes[] = {
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
};

// Byte-by-byte comparison through std::tolower on unsigned char values, true only when both
// strings end together: for "Arial Black" against "Arial" the loop stops at i = 5 on b's
// terminator, 5 differs from 11, so false.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == 0;
}

// Every map here is read and written only under `mutex`. Match keys hold the substituted family
// and the clamped weight, so equivalent requests share entries.
struct FaceCache {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> faces;
  // Matches are remembered too: fontconfig's matching is far slower than a lookup.
  std::map<std::tuple<std::string, int, bool>, std::pair<std::string, int>> matches;
  // Per request, every installed font by closeness (kept for the process), and the face found for a
  // character, or none (an empty path).
  std::map<std::tuple<std::string, int, bool>, FcFontSet*> closeness;
  // An empty path is a remembered miss, so a character no font holds does not trigger the sorted
  // walk again.
  std::map<std::tuple<std::string, int, bool, char32_t>, std::pair<std::string, int>> withChar;
};

// A function-local static, so it is constructed once, on first use, even when threads race to it.
FaceCache& Cache() {
  static FaceCache cache;
  return cache;
}

// The caller must hold cache.mutex. A hit returns without touching `error`. A failed open is not
// stored, so each later call retries it and sets `error` again.
std::shared_ptr<const FontFace> OpenLocked(FaceCache& cache, const std::string& path, int faceIndex,
                                           std::string& error) {
  auto key = std::make_pair(path, faceIndex);
  auto it = cache.faces.find(key);
  if (it != cache.faces.end()) return it->second;
  auto face = FontFace::Open(path, faceIndex, error);
  if (face) cache.faces.emplace(key, face);
  return face;
}

// Maps 0 or negative to normal and caps the top: -5 gives 400, 1200 gives 1000, 700 stays 700.
int ClampWeight(int weight) {
  if (weight <= 0) return 400;
  return weight > 1000 ? 1000 : weight;
}

// The weight is converted from the OpenType scale to fontconfig's own. The two substitute calls
// must run before FcFontMatch or FcFontSort sees the pattern. The caller owns the result and
// destroys it; null only when allocation fails.
FcPattern* RequestPattern(const std::string& family, int weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// Bold and italic are simulated only when the face itself lacks them.
void SetSimulation(MatchedFont& out, int weight, bool italic) {
  // The threshold is 600: a request for 700 against a face of class 400 simulates bold, against a
  // class-700 face it does not; a request for 500 never does.
  out.simulateBold = weight >= 600 && out.face->metrics().weightClass < 600;
  out.simulateItalic = italic && !out.face->metrics().italic;
}

// fontconfig's answer for one family, or false when it has no scalable sfnt font to offer.
bool QueryFontconfig(const std::string& family, int weight, bool italic, std::string& path, int& index) {
  FcPattern* pattern = RequestPattern(family, weight, italic);
  if (!pattern) return false;
  FcResult result = FcResultNoMatch;
  // The request pattern is no longer needed once the match, a separate pattern, is returned.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int faceIndex = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    // A match without FC_INDEX leaves the index at 0, the first face of the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    // Copied before the match is destroyed, since `file` points into the match's storage.
    path = reinterpret_cast<const char*>(file);
    index = faceIndex;
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

// An empty name goes straight to the serif substitute; a name in no table entry, such as
// "Verdana", is returned unchanged.
std::string SubstituteFamily(const std::string& faceName) {
  if (faceName.empty()) return "Liberation Serif";
  for (const Substitute& s : kSubstitutes) {
    if (EqualsNoCase(faceName, s.face)) return s.family;
  }
  return faceName;
}

std::shared_ptr<const FontFace> OpenCachedFace(const std::string& path, int faceIndex, std::string& error) {
  FaceCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return OpenLocked(cache, path, faceIndex, error);
}

// The whole lookup runs under the cache lock, so fontconfig calls are serialised and two threads
// cannot open the same face twice.
MatchedFont MatchFont(const FontRequest& request, std::string& error) {
  const std::string family = SubstituteFamily(request.faceName);
  const int weight = ClampWeight(request.weight);
  FaceCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);

  MatchedFont out;
  auto key = std::make_tuple(family, weight, request.italic);
  auto known = cache.matches.find(key);
  if (known != cache.matches.end()) {
    out.face = OpenLocked(cache, known->second.first, known->second.second, error);
  } else {
    if (!FcInit()) {
      error = "fontconfig cannot start";
      return out;
    }
    std::string path;
    int index = 0;
    // A family that resolves to a font FreeType cannot use as an sfnt falls back to the default serif.
    for (const std::string& f : {family, std::string("Liberation Serif"), std::string("serif")}) {
      if (QueryFontconfig(f, weight, request.italic, path, index)) {
        std::string openError;
        out.face = OpenLocked(cache, path, index, openError);
        if (out.face) break;
        error = openError;
      }
    }
    if (!out.face) {
      if (error.empty()) error = "no scalable font found for \"" + family + "\"";
      return out;
    }
    // Only a success is remembered; a request that found nothing is searched afresh next time.
    cache.matches.emplace(key, std::make_pair(out.face->path(), out.face->faceIndex()));
  }
  if (!out.face) return out;
  SetSimulation(out, weight, request.italic);
  return out;
}

// There is no error output: messages from opening a face go into a local string and are dropped.
MatchedFont MatchFontWithChar(const FontRequest& request, char32_t c) {
  const std::string family = SubstituteFamily(request.faceName);
  const int weight = ClampWeight(request.weight);
  FaceCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);

  MatchedFont out;
  std::string error;
  auto key = std::make_tuple(family, weight, request.italic, c);
  auto known = cache.withChar.find(key);
  if (known != cache.withChar.end()) {
    if (!known->second.first.empty()) out.face = OpenLocked(cache, known->second.first, known->second.second, error);
  } else {
    auto requestKey = std::make_tuple(family, weight, request.italic);
    auto sorted = cache.closeness.find(requestKey);
    // FcFontSort with trimming off lists every installed font in order of closeness. The list,
    // even a null one from a failed sort, is stored and never re-sorted.
    if (sorted == cache.closeness.end()) {
      if (!FcInit()) return out;
      FcFontSet* fonts = nullptr;
      if (FcPattern* pattern = RequestPattern(family, weight, request.italic)) {
        FcResult result = FcResultNoMatch;
        fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
      }
      sorted = cache.closeness.emplace(requestKey, fonts).first;
    }
    std::pair<std::string, int> found;
    for (int i = 0; sorted->second && i < sorted->second->nfont; ++i) {
      FcPattern* font = sorted->second->fonts[i];
      FcCharSet* chars = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      // A font is skipped when it has no character set, its set lacks c, or it has no file.
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, c) ||
          FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
        continue;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      out.face = OpenLocked(cache, reinterpret_cast<const char*>(file), index, error);
      // The face's own character map must also give a real glyph; a face that opens but maps c to
      // .notdef is released and the walk goes on.
      if (out.face && out.face->GlyphIndex(c) != 0) {
        found = {out.face->path(), out.face->faceIndex()};
        break;
      }
      out.face.reset();
    }
    // A file may ask for a great many characters no font has; the memory of them stays bounded.
    if (cache.withChar.size() >= 65536) cache.withChar.clear();
    cache.withChar.emplace(key, found);
  }
  if (out.face) SetSimulation(out, weight, request.italic);
  return out;
}

}  // namespace fonts
