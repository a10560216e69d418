// Profiles are built tag by tag (tests/imaging/icc_fixtures.h): sRGB as profile makers state it, and the near
// misses that must not pass for it.
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

#include "imaging/icc_profile.h"
#include "tests/imaging/icc_fixtures.h"

namespace imaging {
namespace {

using namespace icc_fixtures;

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
  cases.push_back({"Adobe RGB primaries", AdobeRgbSpec(), false});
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
    const std::vector<uint8_t> chunk = PngProfileChunk(profile, "Adobe");
    ASSERT_FALSE(chunk.empty());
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
