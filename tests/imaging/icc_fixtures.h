#pragma once
// ICC profiles built tag by tag for the tests: sRGB as profile makers state it (a 1024-entry curve, or the
// parametric curve), and the near misses that must not pass for it.
#include <cstdint>
#include <string>
#include <vector>

namespace icc_fixtures {

struct Xyz {
  double x, y, z;
};

struct ProfileSpec {
  Xyz red{0.4361, 0.2225, 0.0139};
  Xyz green{0.3851, 0.7169, 0.0971};
  Xyz blue{0.1431, 0.0606, 0.7141};
  Xyz white{0.9505, 1.0, 1.0891};
  enum class Curve { SrgbTable, SrgbParametric, Gamma22Table, BareGamma } curve = Curve::SrgbTable;
  bool lookupTable = false;
  std::string colourSpace = "RGB ";
};

// Adobe RGB (1998)'s primaries adapted to D50, for a profile that is plainly not sRGB.
inline ProfileSpec AdobeRgbSpec() {
  ProfileSpec adobe;
  adobe.red = {0.6097, 0.3111, 0.0195};
  adobe.green = {0.2053, 0.6257, 0.0609};
  adobe.blue = {0.1492, 0.0632, 0.7446};
  return adobe;
}

// The profile's bytes: a version 2 monitor profile with the white point, colorants and three tone curves.
std::vector<uint8_t> Profile(const ProfileSpec& spec);

// The body of a PNG iCCP chunk holding the profile under the given name.
std::vector<uint8_t> PngProfileChunk(const std::vector<uint8_t>& profile, const std::string& name);

}  // namespace icc_fixtures
