/*
 * Rebuilds one face of a TrueType or OpenType file or collection as a standalone sfnt.
 * ReadFaceTables copies each table of the chosen face into a map keyed by tag. SubsetTrueType then
 * rewrites glyf and loca in that map, drops tables outside its list and trims post. WriteFont
 * serializes the map with a fresh directory and checksums, and ExtractFace skips the middle step.
 * Every value is big-endian; Put16 and Put32 overwrite bytes that must already exist.
 */
#include "fonts/truetype_subset.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fonts {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 24);
  v[at + 1] = static_cast<uint8_t>(x >> 16);
  v[at + 2] = static_cast<uint8_t>(x >> 8);
  v[at + 3] = static_cast<uint8_t>(x);
}
// Reads a four-character tag as the big-endian number the table directory stores; the string must
// hold at least four bytes.
uint32_t Tag(const char* t) { return Get32(reinterpret_cast<const uint8_t*>(t)); }

// The tables of one face, as byte ranges of the file (tables of a collection share the file's offsets).
struct FaceTables {
  uint32_t sfntVersion = 0;
  // Keyed by tag, so iteration gives the ascending tag order WriteFont lays tables out in; a tag
  // listed twice in the directory keeps the last table read.
  std::map<uint32_t, std::vector<uint8_t>> tables;
};

bool ReadFaceTables(const std::vector<uint8_t>& bytes, int faceIndex, FaceTables& face, std::string& error) {
  const size_t size = bytes.size();
  const uint8_t* data = bytes.data();
  size_t dir = 0;
  // A collection header holds its face count at byte 8 and a table of 32-bit face offsets from
  // byte 12; the chosen offset points at an ordinary table directory.
  if (size >= 12 && Get32(data) == Tag("ttcf")) {
    const uint32_t count = Get32(data + 8);
    if (faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= count || 12 + 4 * static_cast<size_t>(count) > size) {
      error = "font collection has no face " + std::to_string(faceIndex);
      return false;
    }
    dir = Get32(data + 12 + 4 * static_cast<size_t>(faceIndex));
  } else if (faceIndex != 0) {
    error = "font file holds one face only";
    return false;
  }
  // Written as two comparisons so that adding 12 to an offset near the top of the range cannot
  // wrap.
  if (dir > size || size - dir < 12) {
    error = "font table directory outside the file";
    return false;
  }
  face.sfntVersion = Get32(data + dir);
  if (face.sfntVersion != 0x00010000 && face.sfntVersion != Tag("true") && face.sfntVersion != Tag("OTTO")) {
    error = "not a TrueType or OpenType font";
    return false;
  }
  const size_t numTables = Get16(data + dir + 4);
  // Each directory record is 16 bytes: tag, checksum, offset and length.
  if (size - dir - 12 < numTables * 16) {
    error = "font table directory truncated";
    return false;
  }
  for (size_t i = 0; i < numTables; ++i) {
    const uint8_t* rec = data + dir + 12 + i * 16;
    const uint32_t offset = Get32(rec + 8);
    const uint32_t length = Get32(rec + 12);
    // The length is tested against what remains after the offset, so offset + length never
    // overflows.
    if (offset > size || length > size - offset) {
      error = "font table outside the file";
      return false;
    }
    face.tables[Get32(rec)].assign(data + offset, data + offset + length);
  }
  return true;
}

// Sums the data as big-endian 32-bit words; a tail of one to three bytes counts as a word padded
// with zeros, e.g. the bytes 01 02 add 0x01020000.
uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) sum += Get32(p + i);
  if (i < n) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, p + i, n - i);
    sum += Get32(last);
  }
  return sum;
}

// Writes an sfnt with the tables in tag order, each 4-byte aligned, with fresh checksums and the head
// table's whole-font checksum adjustment.
bool WriteFont(FaceTables& face, std::vector<uint8_t>& out, std::string& error) {
  auto head = face.tables.find(Tag("head"));
  if (head == face.tables.end() || head->second.size() < 54) {
    error = "font has no valid head table";
    return false;
  }
  Put32(head->second, 8, 0);  // checkSumAdjustment is computed over the font with this field zero
  const size_t numTables = face.tables.size();
  // entrySelector becomes floor(log2(numTables)): for 10 tables the loop stops at 3, so
  // searchRange is 16 << 3 = 128 and rangeShift is 10 * 16 - 128 = 32.
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= numTables) ++entrySelector;
  const uint16_t searchRange = static_cast<uint16_t>(16u << entrySelector);
  std::vector<uint8_t> font(12 + 16 * numTables, 0);
  // A face read with version 'true' is written as 0x00010000; only 'OTTO' is kept as it was.
  Put32(font, 0, face.sfntVersion == Tag("OTTO") ? face.sfntVersion : 0x00010000);
  Put16(font, 4, static_cast<uint16_t>(numTables));
  Put16(font, 6, searchRange);
  Put16(font, 8, entrySelector);
  Put16(font, 10, static_cast<uint16_t>(numTables * 16 - searchRange));
  size_t headOffset = 0;
  size_t i = 0;
  for (const auto& [tag, table] : face.tables) {
    // Each table starts where the previous one's padding ended, so every offset is a multiple of
    // four; its checksum covers only the unpadded bytes.
    const size_t offset = font.size();
    if (tag == Tag("head")) headOffset = offset;
    const size_t rec = 12 + 16 * i++;
    Put32(font, rec, tag);
    Put32(font, rec + 4, Checksum(table.data(), table.size()));
    Put32(font, rec + 8, static_cast<uint32_t>(offset));
    Put32(font, rec + 12, static_cast<uint32_t>(table.size()));
    font.insert(font.end(), table.begin(), table.end());
    font.resize((font.size() + 3) & ~size_t{3}, 0);
  }
  // The whole-font sum is taken while the adjustment field is still zero, and the field then gets
  // the format's fixed constant minus that sum.
  Put32(font, headOffset + 8, 0xB1B0AFBAu - Checksum(font.data(), font.size()));
  // out is replaced only here, so every failing path above leaves it untouched.
  out.swap(font);
  return true;
}

// Offsets of each glyph's data in glyf, numGlyphs + 1 entries.
bool ReadLoca(const std::vector<uint8_t>& loca, bool longFormat, size_t numGlyphs, size_t glyfSize,
              std::vector<uint32_t>& offsets) {
  // Short entries store half the offset, so a stored 0x0010 means byte 32 of glyf.
  const size_t entry = longFormat ? 4 : 2;
  if (loca.size() < (numGlyphs + 1) * entry) return false;
  offsets.resize(numGlyphs + 1);
  for (size_t g = 0; g <= numGlyphs; ++g) {
    offsets[g] = longFormat ? Get32(&loca[g * 4]) : 2u * Get16(&loca[g * 2]);
    // Offsets must stay inside glyf and never decrease, which makes offsets[g + 1] - offsets[g] a
    // valid length for every glyph.
    if (offsets[g] > glyfSize || (g > 0 && offsets[g] < offsets[g - 1])) return false;
  }
  return true;
}

// Adds the components of a composite glyph to `pending`.
void CollectComponents(const uint8_t* glyph, size_t length, std::vector<uint16_t>& pending) {
  // A negative numberOfContours marks a composite; simple and empty glyphs add nothing. Component
  // records start after the 10-byte glyph header.
  if (length < 10 || static_cast<int16_t>(Get16(glyph)) >= 0) return;
  constexpr uint16_t kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020, kXYScale = 0x0040,
                     kTwoByTwo = 0x0080;
  size_t at = 10;
  for (;;) {
    if (at + 4 > length) return;
    const uint16_t flags = Get16(glyph + at);
    pending.push_back(Get16(glyph + at + 2));
    // A record is flags and a glyph index, then two arguments of one or two bytes each, then none,
    // one, two or four 2-byte scale values as the flags say.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) at += 2;
    else if (flags & kXYScale) at += 4;
    else if (flags & kTwoByTwo) at += 8;
    // Stops at the last component or at a record that would run past the glyph. Pushed indices may
    // be out of range; the caller filters them.
    if (!(flags & kMoreComponents)) return;
  }
}

}  // namespace

bool SubsetTrueType(const std::vector<uint8_t>& fontBytes, int faceIndex, const std::set<uint16_t>& glyphs,
                    std::vector<uint8_t>& out, std::string& error) {
  FaceTables face;
  if (!ReadFaceTables(fontBytes, faceIndex, face, error)) return false;
  // Returns a pointer into the map; map nodes stay in place when other tables are erased, so the
  // pointers taken below stay valid.
  auto find = [&](const char* tag) -> std::vector<uint8_t>* {
    auto it = face.tables.find(Tag(tag));
    return it == face.tables.end() ? nullptr : &it->second;
  };
  std::vector<uint8_t>* head = find("head");
  std::vector<uint8_t>* maxp = find("maxp");
  std::vector<uint8_t>* loca = find("loca");
  std::vector<uint8_t>* glyf = find("glyf");
  if (!head || head->size() < 54 || !maxp || maxp->size() < 6 || !loca || !glyf || !find("hhea") || !find("hmtx")) {
    error = "font has no TrueType outlines to subset";
    return false;
  }
  // numGlyphs comes from maxp offset 4. head offset 50 holds the loca format, where nonzero means
  // 32-bit entries.
  const size_t numGlyphs = Get16(maxp->data() + 4);
  const bool longLoca = Get16(head->data() + 50) != 0;
  std::vector<uint32_t> offsets;
  if (numGlyphs == 0 || !ReadLoca(*loca, longLoca, numGlyphs, glyf->size(), offsets)) {
    error = "font's glyph location table is malformed";
    return false;
  }

  // Depth-first closure over composite references, starting from the requested glyphs plus glyph
  // 0. keep[] lets each glyph be visited once, so reference cycles end, and indices at or past
  // numGlyphs are skipped.
  std::vector<bool> keep(numGlyphs, false);
  std::vector<uint16_t> pending(glyphs.begin(), glyphs.end());
  pending.push_back(0);
  while (!pending.empty()) {
    const uint16_t g = pending.back();
    pending.pop_back();
    if (g >= numGlyphs || keep[g]) continue;
    keep[g] = true;
    CollectComponents(glyf->data() + offsets[g], offsets[g + 1] - offsets[g], pending);
  }

  std::vector<uint8_t> newGlyf;
  // Every glyph index keeps its entry. A dropped glyph's offset equals the next one, giving zero
  // length, so no glyph is renumbered.
  std::vector<uint8_t> newLoca((numGlyphs + 1) * 4, 0);
  for (size_t g = 0; g < numGlyphs; ++g) {
    Put32(newLoca, g * 4, static_cast<uint32_t>(newGlyf.size()));
    if (keep[g]) {
      newGlyf.insert(newGlyf.end(), glyf->begin() + offsets[g], glyf->begin() + offsets[g + 1]);
      // Padding each kept glyph to four bytes keeps every following offset a multiple of four.
      newGlyf.resize((newGlyf.size() + 3) & ~size_t{3}, 0);
    }
  }
  // The final entry closes the last glyph's range.
  Put32(newLoca, numGlyphs * 4, static_cast<uint32_t>(newGlyf.size()));
  Put16(*head, 50, 1);  // long loca offsets
  *glyf = std::move(newGlyf);
  *loca = std::move(newLoca);

  // Tables a fixed layout with explicit glyph indices and advances never consults.
  static constexpr const char* kKept[] = {"cmap", "cvt ", "fpgm", "gasp", "glyf", "head", "hhea", "hmtx",
                                          "loca", "maxp", "name", "OS/2", "post", "prep", "vhea", "vmtx"};
  // Drops each table whose tag is not in kKept; erase returns the next iterator, so the loop
  // advances on both paths.
  for (auto it = face.tables.begin(); it != face.tables.end();) {
    const bool kept = std::any_of(std::begin(kKept), std::end(kKept), [&](const char* t) { return Tag(t) == it->first; });
    it = kept ? std::next(it) : face.tables.erase(it);
  }
  // A post table holding at least its 32-byte header is cut to that header and marked version 3.0,
  // which carries no glyph names; a shorter post is kept unchanged.
  if (std::vector<uint8_t>* post = find("post"); post && post->size() >= 32) {
    post->resize(32);
    Put32(*post, 0, 0x00030000);
  }
  // WriteFont recomputes every checksum, so the edited tables need no checksum fix of their own.
  return WriteFont(face, out, error);
}

// Copies every table of the face unchanged through the same reader and writer; the write still
// fails without a head table of at least 54 bytes.
bool ExtractFace(const std::vector<uint8_t>& fontBytes, int faceIndex, std::vector<uint8_t>& out,
                 std::string& error) {
  FaceTables face;
  if (!ReadFaceTables(fontBytes, faceIndex, face, error)) return false;
  return WriteFont(face, out, error);
}

}  // namespace fonts
