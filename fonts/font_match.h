#pragma once
// Matches a logical font request (face name, weight, italic) to a real font file through fontconfig.
// "Times New Roman", "Arial" and "Courier New" resolve to their metric-compatible Liberation families, so text
// measures as it would with the originals. The matched face is opened once per process and shared.
#include <cstdint>
#include <memory>
#include <string>

#include "fonts/font_face.h"

namespace fonts {

struct FontRequest {
  std::string faceName;  // empty: the default face ("Times New Roman")
  int weight = 400;      // 1..1000; 0 means normal
  bool italic = false;
};

struct MatchedFont {
  std::shared_ptr<const FontFace> face;
  bool simulateBold = false;    // bold was asked for and the family has no bold face
  bool simulateItalic = false;  // italic was asked for and the family has no italic face
};

// Null face, with `error` set, only when fontconfig finds no usable scalable font at all.
MatchedFont MatchFont(const FontRequest& request, std::string& error);

// The face nearest the request that can draw code point c, for a character the matched face lacks: the
// first font in fontconfig's order of closeness to the request whose character map holds c. Null face when no
// installed font has it.
MatchedFont MatchFontWithChar(const FontRequest& request, char32_t c);

// The family fontconfig is asked for: the metric-compatible substitute for a well-known face, else the name.
std::string SubstituteFamily(const std::string& faceName);

// Opens a face by path through the same per-process cache MatchFont uses.
std::shared_ptr<const FontFace> OpenCachedFace(const std::string& path, int faceIndex, std::string& error);

}  // namespace fonts
