// The font subsetter over arbitrary bytes: it must refuse or produce a font, never read out of bounds.
// The first two bytes choose the face index and how many glyphs to keep.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fonts/font_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const int faceIndex = data[0] % 3;
  std::set<uint16_t> glyphs;
  for (int g = 0; g < data[1]; ++g) glyphs.insert(static_cast<uint16_t>(g * 7));
  const std::vector<uint8_t> font(data + 2, data + size);
  std::vector<uint8_t> out;
  std::string error;
  if (fonts::SubsetFace(font, faceIndex, glyphs, out, error) && out.size() < 12) __builtin_trap();
  out.clear();
  fonts::ExtractFace(font, faceIndex, out, error);
  return 0;
}
