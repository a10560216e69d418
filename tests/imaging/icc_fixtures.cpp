#include "tests/imaging/icc_fixtures.h"

#include <zlib.h>

#include <cmath>
#include <utility>

namespace icc_fixtures {
namespace {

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

}  // namespace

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

std::vector<uint8_t> PngProfileChunk(const std::vector<uint8_t>& profile, const std::string& name) {
  std::vector<uint8_t> chunk(name.begin(), name.end());
  chunk.push_back(0);  // the name's terminator
  chunk.push_back(0);  // compression method: zlib
  uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size())) != Z_OK) return {};
  chunk.insert(chunk.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
  return chunk;
}

}  // namespace icc_fixtures
