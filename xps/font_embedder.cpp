/*
 * Names, licenses and builds the embedded font parts of one document. Register opens each (path,
 * face index) pair once, checks its fsType, derives its GUID and part name, and gathers the used
 * glyphs. WriteFonts then walks the faces in registration order. BuildFontPart subsets or extracts
 * each face and XORs it with the key read back from that same GUID.
 */
#include "xps/font_embedder.h"

#include <cstdio>

#include "fonts/font_match.h"
#include "fonts/font_subset.h"

namespace xps {
namespace {

// Two independent 64-bit FNV-1a streams make the 128 bits of the name. Not cryptographic: the name only
// has to be stable for a face and distinct between faces.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes, int faceIndex, uint64_t basis) {
  uint64_t h = basis;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ULL;
  };
  for (uint8_t b : bytes) mix(b);
  // The face index is mixed in after the bytes, low byte first, so faces of one collection file
  // get different names.
  for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(static_cast<uint32_t>(faceIndex) >> (8 * i)));
  return h;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FontGuid(const std::vector<uint8_t>& fontBytes, int faceIndex) {
  const uint64_t hi = Fnv1a(fontBytes, faceIndex, 0xCBF29CE484222325ULL);
  const uint64_t lo = Fnv1a(fontBytes, faceIndex, 0x84222325CBF29CE4ULL);
  // Shaped as a name-based GUID: version 5, RFC 4122 variant.
  const uint64_t a = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000005000ULL;
  // The top two bits of b become 10, so the fourth group always starts with 8, 9, A or B. The line
  // above clears the top nibble of the third group and puts 5 there.
  const uint64_t b = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

bool ObfuscateFont(std::vector<uint8_t>& font, const std::string& guid) {
  // The dash checks alone do not ensure 32 hex digits, since other positions may hold dashes too.
  // The count check below catches that, and the font is changed only once every check has passed.
  if (guid.size() != 36 || guid[8] != '-' || guid[13] != '-' || guid[18] != '-' || guid[23] != '-') return false;
  uint8_t key[16];
  size_t n = 0;
  int pending = -1;
  for (char c : guid) {
    if (c == '-') continue;
    const int digit = HexValue(c);
    if (digit < 0) return false;
    if (pending < 0) {
      pending = digit;
    } else {
      key[n++] = static_cast<uint8_t>(pending << 4 | digit);
      pending = -1;
    }
  }
  if (n != 16) return false;
  // Key bytes are read in text order but applied backwards: font bytes 0 and 16 both take the last
  // key byte. A font shorter than 32 bytes is changed only as far as it goes.
  for (size_t i = 0; i < 32 && i < font.size(); ++i) font[i] ^= key[15 - (i % 16)];
  return true;
}

EmbeddingRights RightsOf(uint16_t fsType) {
  // Check order settles overlapping bits: bitmap-only wins over everything, and editable wins over
  // preview-and-print, so 0x000C gives Editable and 0x0208 gives Restricted.
  if (fsType & 0x0200) return EmbeddingRights::Restricted;  // bitmap embedding only
  if (fsType & 0x0008) return EmbeddingRights::Editable;
  if (fsType & 0x0004) return EmbeddingRights::PreviewPrint;
  if (fsType & 0x0002) return EmbeddingRights::Restricted;
  return EmbeddingRights::Installable;
}

FontEmbedder::FontEmbedder(std::string partFolder) : partFolder_(std::move(partFolder)) {}

bool FontEmbedder::Register(const std::string& fontPath, int faceIndex, const std::vector<uint16_t>& glyphs,
                            Use& use, std::string& error) {
  // A refused face adds no entry, so each later run that uses it opens it and is refused again.
  auto key = std::make_pair(fontPath, faceIndex);
  auto known = byFont_.find(key);
  size_t index;
  if (known != byFont_.end()) {
    index = known->second;
  } else {
    auto face = fonts::OpenCachedFace(fontPath, faceIndex, error);
    if (!face) return false;
    const EmbeddingRights rights = RightsOf(face->metrics().fsType);
    if (rights == EmbeddingRights::Restricted) {
      error = "the licence of font " + fontPath + " forbids embedding it";
      return false;
    }
    Entry entry;
    entry.face = face;
    entry.guid = FontGuid(face->fileBytes(), faceIndex);
    entry.partName = partFolder_ + entry.guid + ".odttf";
    entry.restricted = rights == EmbeddingRights::PreviewPrint;
    entry.mayNotSubset = (face->metrics().fsType & 0x0100) != 0;
    index = faces_.size();
    faces_.push_back(std::move(entry));
    byFont_.emplace(key, index);
  }
  // The entry is taken by index after the push_back, since growing faces_ would leave an earlier
  // reference dangling.
  Entry& entry = faces_[index];
  for (uint16_t g : glyphs) {
    // Indices the face does not have are dropped without error.
    if (g < entry.face->glyphCount()) entry.glyphs.insert(g);
  }
  use.partName = entry.partName;
  use.restricted = entry.restricted;
  return true;
}

bool BuildFontPart(const fonts::FontFace& face, const std::set<uint16_t>& glyphs, bool subset,
                   const std::string& guid, std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> bytes;
  bool built = false;
  if (subset) {
    std::string subsetError;
    // The subsetter's error is discarded; only the error from the whole-face fallback reaches the
    // caller.
    built = fonts::SubsetFace(face.fileBytes(), face.faceIndex(), glyphs, bytes, subsetError);
  }
  // A face the subsetter cannot handle goes in whole rather than not at all.
  if (!built && !fonts::ExtractFace(face.fileBytes(), face.faceIndex(), bytes, error)) return false;
  if (!ObfuscateFont(bytes, guid)) {
    error = "bad font part name " + guid;
    return false;
  }
  out.swap(bytes);
  return true;
}

bool FontEmbedder::WriteFonts(const std::function<bool(const std::string&, const std::vector<uint8_t>&)>& writePart,
                              std::string& error) {
  for (const Entry& entry : faces_) {
    std::vector<uint8_t> bytes;
    if (!BuildFontPart(*entry.face, entry.glyphs, !entry.mayNotSubset, entry.guid, bytes, error)) {
      error = "cannot embed font " + entry.face->path() + ": " + error;
      return false;
    }
    if (!writePart(entry.partName, bytes)) {
      error = "cannot write font part " + entry.partName;
      return false;
    }
  }
  return true;
}

}  // namespace xps
