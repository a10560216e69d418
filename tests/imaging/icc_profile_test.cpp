// Profiles are built here tag by tag: sRGB as profile makers state it (a 1024-entry curve, or the
// parametric curve), and the near misses that must not pass for it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/icc_profile.h"

namespace imaging {
namespace {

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

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void Be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Text(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void Fixed(std::vector<uint8_t>& out, double v) { Be32(out, static_cast<uint32_t>(std::lround(v * 65536))); }

std::vector<uint8_t> XyzTag(const Xyz& v) {
  std::vector<uint8_t> tag;
  Text(tag, "XYZ ");
  Be32(tag, 0);
  Fixed(tag, v.x), Fixed(tag, v.y), Fixed(tag, v.z);
  return tag;
}

std::vector<uint8_t> CurveTag(ProfileSpec::Curve curve) {
  std::vector<uint8_t> tag;
  if (curve == ProfileSpec::Curve::SrgbParametric) {
    Text(tag, "para");
    Be32(tag, 0);
    Be16(tag, 3), Be16(tag, 0);
    for (double p : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) Fixed(tag, p);
    return tag;
  }
  Text(tag, "curv");
  Be32(tag, 0);
  if (curve == ProfileSpec::Curve::BareGamma) {
    Be32(tag, 1);
    Be16(tag, 0x0233), Be16(tag, 0);  // 2.2 in u8Fixed8, padded
    return tag;
  }
  Be32(tag, 1024);
  for (int i = 0; i < 1024; ++i) {
    const double v = i / 1023.0;
    const double linear = curve == ProfileSpec::Curve::Gamma22Table ? std::pow(v, 2.2)
                          : v <= 0.04045                             ? v / 12.92
                                                                     : std::pow((v + 0.055) / 1.055, 2.4);
    Be16(tag, static_cast<uint32_t>(std::lround(linear * 65535)));
  }
  return tag;
}

std::vector<uint8_t> Profile(const ProfileSpec& spec) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags = {
      {"wtpt", XyzTag(spec.white)},         {"rXYZ", XyzTag(spec.red)},           {"gXYZ", XyzTag(spec.green)},
      {"bXYZ", XyzTag(spec.blue)},          {"rTRC", CurveTag(spec.curve)},       {"gTRC", CurveTag(spec.curve)},
      {"bTRC", CurveTag(spec.curve)},
  };
  if (spec.lookupTable) tags.push_back({"A2B0", std::vector<uint8_t>(32, 0)});
  std::vector<uint8_t> header;
  Be32(header, 0);  // size, set below
  Text(header, "none");
  Be32(header, 0x02100000);
  Text(header, "mntr");
  Text(header, spec.colourSpace);
  Text(header, "XYZ ");
  header.resize(36, 0);
  Text(header, "acsp");
  header.resize(128, 0);
  Be32(header, static_cast<uint32_t>(tags.size()));
  size_t offset = 128 + 4 + 12 * tags.size();
  std::vector<uint8_t> bodies;
  for (const auto& [name, body] : tags) {
    Text(header, name);
    Be32(header, static_cast<uint32_t>(offset + bodies.size()));
    Be32(header, static_cast<uint32_t>(body.size()));
    bodies.insert(bodies.end(), body.begin(), body.end());
    while (bodies.size() % 4) bodies.push_back(0);
  }
  header.insert(header.end(), bodies.begin(), bodies.end());
  const auto size = static_cast<uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return header;
}

TEST(IccProfile, SrgbIsKnownByItsColoursNotItsName) {
  struct Case {
    const char* name;
    ProfileSpec spec;
    bool srgb;
  };
  std::vector<Case> cases;
  cases.push_back({"sRGB with a 1024-entry curve and a D65 white", ProfileSpec{}, true});
  ProfileSpec parametric;
  parametric.curve = ProfileSpec::Curve::SrgbParametric;
  parametric.white = {0.9642, 1.0, 0.8249};
  cases.push_back({"sRGB with the parametric curve and a D50 white", parametric, true});
  ProfileSpec gamma = ProfileSpec{};
  gamma.curve = ProfileSpec::Curve::Gamma22Table;
  cases.push_back({"sRGB primaries with a plain 2.2 gamma curve", gamma, false});
  ProfileSpec bare = ProfileSpec{};
  bare.curve = ProfileSpec::Curve::BareGamma;
  cases.push_back({"sRGB primaries with a bare gamma value", bare, false});
  ProfileSpec adobe = ProfileSpec{};
  adobe.red = {0.6097, 0.3111, 0.0195};
  adobe.green = {0.2053, 0.6257, 0.0609};
  adobe.blue = {0.1492, 0.0632, 0.7446};
  cases.push_back({"Adobe RGB primaries", adobe, false});
  ProfileSpec table = ProfileSpec{};
  table.lookupTable = true;
  cases.push_back({"sRGB beside a lookup table", table, false});
  ProfileSpec grey = ProfileSpec{};
  grey.colourSpace = "GRAY";
  cases.push_back({"a grey profile", grey, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> profile = Profile(c.spec);
    EXPECT_EQ(IsSrgbProfile(profile.data(), profile.size()), c.srgb);
    // The same profile inside a PNG iCCP chunk, whatever name it carries.
    std::vector<uint8_t> chunk = {'A', 'd', 'o', 'b', 'e', 0, 0};
    uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size())), Z_OK);
    chunk.insert(chunk.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
    EXPECT_EQ(IsSrgbPngProfile(chunk.data(), chunk.size()), c.srgb);
  }
}

TEST(IccProfile, DamagedProfilesAreNotSrgb) {
  const std::vector<uint8_t> good = Profile(ProfileSpec{});
  for (size_t cut : {size_t{0}, size_t{100}, size_t{140}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_FALSE(IsSrgbProfile(part.data(), part.size()));
  }
  std::vector<uint8_t> wild = good;
  wild[132 + 4] = 0x7F;  // the first tag's offset far past the end
  EXPECT_FALSE(IsSrgbProfile(wild.data(), wild.size()));
  const uint8_t noName[] = {0, 0, 1, 2, 3};
  EXPECT_FALSE(IsSrgbPngProfile(noName, sizeof noName));
  const uint8_t notZlib[] = {'s', 'R', 'G', 'B', 0, 0, 1, 2, 3};
  EXPECT_FALSE(IsSrgbPngProfile(notZlib, sizeof notZlib));
}

}  // namespace
}  // namespace imaging
