#include "imaging/icc_profile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {
namespace {

// A profile with more than this is not a plain sRGB profile (they are a few kilobytes).
constexpr size_t kMaxProfileBytes = 1 << 20;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(Be32(p)) / 65536.0; }

constexpr uint32_t Signature(const char (&name)[5]) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

struct Tag {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

double LinearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// An XYZ tag's one value.
bool ReadXyz(const Tag& tag, double xyz[3]) {
  if (tag.size < 20 || Be32(tag.data) != Signature("XYZ ")) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = S15Fixed16(tag.data + 8 + 4 * i);
  return true;
}

bool Near(const double xyz[3], double x, double y, double z, double tolerance) {
  return std::fabs(xyz[0] - x) <= tolerance && std::fabs(xyz[1] - y) <= tolerance && std::fabs(xyz[2] - z) <= tolerance;
}

// The tone curve at v (0 to 1), or a negative value when the curve cannot be read.
double EvaluateCurve(const Tag& tag, double v) {
  if (tag.size < 12) return -1;
  const uint32_t type = Be32(tag.data);
  if (type == Signature("curv")) {
    const uint32_t count = Be32(tag.data + 8);
    if (count < 2 || tag.size < 12 + 2 * static_cast<size_t>(count)) return -1;  // none or a bare gamma is not sRGB
    const double at = v * (count - 1);
    const auto low = static_cast<uint32_t>(std::floor(at));
    const uint32_t high = std::min(low + 1, count - 1);
    const double a = Be16(tag.data + 12 + 2 * low) / 65535.0;
    const double b = Be16(tag.data + 12 + 2 * high) / 65535.0;
    return a + (b - a) * (at - low);
  }
  if (type == Signature("para")) {
    static constexpr int kParameters[] = {1, 3, 4, 5, 7};
    const uint16_t function = Be16(tag.data + 8);
    if (function > 4 || tag.size < 12 + 4 * static_cast<size_t>(kParameters[function])) return -1;
    double p[7] = {};
    for (int i = 0; i < kParameters[function]; ++i) p[i] = S15Fixed16(tag.data + 12 + 4 * i);
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    switch (function) {
      case 0:
        return std::pow(v, g);
      case 1:
        return v >= -b / a ? std::pow(a * v + b, g) : 0;
      case 2:
        return v >= -b / a ? std::pow(a * v + b, g) + c : c;
      case 3:
        return v >= d ? std::pow(a * v + b, g) : c * v;
      default:
        return v >= d ? std::pow(a * v + b, g) + e : c * v + f;
    }
  }
  return -1;
}

// Every 8-bit level goes through the curve and back through sRGB's inverse to within half a level.
bool IsSrgbCurve(const Tag& tag) {
  for (int level = 0; level <= 255; ++level) {
    const double linear = EvaluateCurve(tag, level / 255.0);
    if (!(linear >= 0) || linear > 1.0001) return false;
    if (std::fabs(LinearToSrgb(std::min(linear, 1.0)) * 255 - level) > 0.5) return false;
  }
  return true;
}

}  // namespace

bool IsSrgbProfile(const uint8_t* profile, size_t size) {
  if (profile == nullptr || size < 132 || Be32(profile) > size || Be32(profile) < 132) return false;
  size = Be32(profile);
  if (Be32(profile + 12) != Signature("mntr") && Be32(profile + 12) != Signature("scnr") &&
      Be32(profile + 12) != Signature("spac")) {
    return false;
  }
  if (Be32(profile + 16) != Signature("RGB ") || Be32(profile + 20) != Signature("XYZ ") ||
      Be32(profile + 36) != Signature("acsp")) {
    return false;
  }
  const uint32_t count = Be32(profile + 128);
  if (count > (size - 132) / 12) return false;
  Tag red, green, blue, redCurve, greenCurve, blueCurve, white;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = profile + 132 + 12 * i;
    const uint32_t signature = Be32(entry);
    const uint32_t offset = Be32(entry + 4);
    const uint32_t length = Be32(entry + 8);
    if (offset > size || length > size - offset) return false;
    const Tag tag{profile + offset, length};
    switch (signature) {
      case Signature("rXYZ"): red = tag; break;
      case Signature("gXYZ"): green = tag; break;
      case Signature("bXYZ"): blue = tag; break;
      case Signature("rTRC"): redCurve = tag; break;
      case Signature("gTRC"): greenCurve = tag; break;
      case Signature("bTRC"): blueCurve = tag; break;
      case Signature("wtpt"): white = tag; break;
      // A reader may take a lookup table over the matrix and curves, and what a table does is not checked here.
      case Signature("A2B0"): case Signature("A2B1"): case Signature("A2B2"):
      case Signature("B2A0"): case Signature("B2A1"): case Signature("B2A2"):
        return false;
      default: break;
    }
  }
  double r[3], g[3], b[3], w[3];
  if (!ReadXyz(red, r) || !ReadXyz(green, g) || !ReadXyz(blue, b) || !ReadXyz(white, w)) return false;
  // sRGB's primaries adapted to D50, as every sRGB profile states them (to a few parts in ten thousand).
  constexpr double kTolerance = 0.002;
  if (!Near(r, 0.4361, 0.2225, 0.0139, kTolerance) || !Near(g, 0.3851, 0.7169, 0.0971, kTolerance) ||
      !Near(b, 0.1431, 0.0606, 0.7141, kTolerance)) {
    return false;
  }
  // Version 4 profiles state the D50 of the connection space, many version 2 ones the D65 of the display.
  if (!Near(w, 0.9642, 1.0, 0.8249, kTolerance) && !Near(w, 0.9505, 1.0, 1.0890, kTolerance)) return false;
  return IsSrgbCurve(redCurve) && IsSrgbCurve(greenCurve) && IsSrgbCurve(blueCurve);
}

bool IsSrgbPngProfile(const uint8_t* chunkBody, size_t size) {
  if (chunkBody == nullptr) return false;
  // A name of 1 to 79 bytes, its terminator, the compression method (0, zlib), then the profile.
  const auto* end = static_cast<const uint8_t*>(std::memchr(chunkBody, 0, std::min<size_t>(size, 80)));
  if (end == nullptr || end == chunkBody || static_cast<size_t>(end - chunkBody) + 2 > size || end[1] != 0) return false;
  const uint8_t* compressed = end + 2;
  const size_t compressedSize = size - static_cast<size_t>(compressed - chunkBody);
  std::vector<uint8_t> profile(kMaxProfileBytes);
  z_stream zip{};
  if (inflateInit(&zip) != Z_OK) return false;
  zip.next_in = const_cast<Bytef*>(compressed);
  zip.avail_in = static_cast<uInt>(std::min<size_t>(compressedSize, UINT32_MAX));
  zip.next_out = profile.data();
  zip.avail_out = static_cast<uInt>(profile.size());
  const int result = inflate(&zip, Z_FINISH);
  const size_t inflated = profile.size() - zip.avail_out;
  inflateEnd(&zip);
  if (result != Z_STREAM_END) return false;
  return IsSrgbProfile(profile.data(), inflated);
}

}  // namespace imaging
