#include "fonts/font_subset.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include <hb-subset.h>
#include <hb.h>

namespace fonts {
namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct FontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct SetDeleter {
  void operator()(hb_set_t* s) const { hb_set_destroy(s); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;

// Face `faceIndex` of the bytes, which must outlive it; null, with error set, when there is no such face.
Face OpenFace(const std::vector<uint8_t>& bytes, int faceIndex, std::string& error) {
  Blob blob(hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const unsigned faces = hb_face_count(blob.get());
  if (faces == 0) {
    error = "not a TrueType or OpenType font";
    return nullptr;
  }
  if (faceIndex < 0 || static_cast<unsigned>(faceIndex) >= faces) {
    error = "font file has no face " + std::to_string(faceIndex);
    return nullptr;
  }
  Face face(hb_face_create(blob.get(), static_cast<unsigned>(faceIndex)));
  if (hb_face_get_table_tags(face.get(), 0, nullptr, nullptr) == 0 || hb_face_get_glyph_count(face.get()) == 0) {
    error = "font face has no tables or no glyphs";
    return nullptr;
  }
  return face;
}

// Tables without which FreeType, and so both readers, refuse a font.
constexpr const char* kRequiredTables[] = {"head", "hhea", "hmtx", "maxp"};

bool HasTable(hb_face_t* face, hb_tag_t tag) {
  Blob table(hb_face_reference_table(face, tag));
  return hb_blob_get_length(table.get()) > 0;
}

void CopyBlob(hb_face_t* face, std::vector<uint8_t>& out) {
  Blob blob(hb_face_reference_blob(face));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  out.assign(data, data + length);
}

// The characters whose glyphs are kept, so the subset's character map names only those.
void CollectCharacters(hb_face_t* face, const std::set<uint16_t>& glyphs, hb_set_t* characters) {
  std::unique_ptr<hb_font_t, FontDeleter> font(hb_font_create(face));
  std::unique_ptr<hb_set_t, SetDeleter> all(hb_set_create());
  hb_face_collect_unicodes(face, all.get());
  hb_codepoint_t c = HB_SET_VALUE_INVALID;
  while (hb_set_next(all.get(), &c)) {
    hb_codepoint_t glyph = 0;
    const bool kept = hb_font_get_nominal_glyph(font.get(), c, &glyph) && glyph <= 0xFFFF &&
                      glyphs.count(static_cast<uint16_t>(glyph)) != 0;
    if (kept) hb_set_add(characters, c);
  }
}

}  // namespace

bool SubsetFace(const std::vector<uint8_t>& fontBytes, int faceIndex, const std::set<uint16_t>& glyphs,
                std::vector<uint8_t>& out, std::string& error) {
  Face face = OpenFace(fontBytes, faceIndex, error);
  if (!face) return false;
  const unsigned glyphCount = hb_face_get_glyph_count(face.get());

  // keepWholeCharacterMap: the original map goes in unchanged (glyph indices do not move, so it stays right);
  // used when the subsetter cannot rebuild the face's map, as with a symbol-only map.
  auto subset = [&](bool keepWholeCharacterMap) -> Face {
    std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
    if (!input) return nullptr;
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    hb_set_add(keep, 0);
    for (uint16_t g : glyphs) {
      if (g < glyphCount) hb_set_add(keep, g);
    }
    CollectCharacters(face.get(), glyphs, hb_subset_input_unicode_set(input.get()));
    // Glyphs carry explicit indices and advances: no layout table is consulted, and keeping them would also
    // pull in every glyph a substitution could reach.
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "kerx"})
      hb_set_add(drop, hb_tag_from_string(tag, 4));
    if (keepWholeCharacterMap)
      hb_set_add(hb_subset_input_set(input.get(), HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG), HB_TAG('c', 'm', 'a', 'p'));
    // Keeping .notdef's outline shows a missing character as the usual box, as the whole font would.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    return Face(hb_subset_or_fail(face.get(), input.get()));
  };

  Face result = subset(false);
  const hb_tag_t cmap = HB_TAG('c', 'm', 'a', 'p');
  if (result && HasTable(face.get(), cmap) && !HasTable(result.get(), cmap)) result = subset(true);
  // A damaged source can give a subset without a table every font needs; the readers would refuse it.
  const bool complete =
      result && std::all_of(std::begin(kRequiredTables), std::end(kRequiredTables), [&](const char* tag) {
        return HasTable(result.get(), hb_tag_from_string(tag, 4));
      });
  if (!complete) {
    error = "the subsetter cannot handle this font";
    return false;
  }
  CopyBlob(result.get(), out);
  return true;
}

bool ExtractFace(const std::vector<uint8_t>& fontBytes, int faceIndex, std::vector<uint8_t>& out,
                 std::string& error) {
  Face face = OpenFace(fontBytes, faceIndex, error);
  if (!face) return false;
  Face builder(hb_face_builder_create());
  unsigned count = hb_face_get_table_tags(face.get(), 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(count);
  hb_face_get_table_tags(face.get(), 0, &count, tags.data());
  for (unsigned i = 0; i < count; ++i) {
    Blob table(hb_face_reference_table(face.get(), tags[i]));
    if (!hb_face_builder_add_table(builder.get(), tags[i], table.get())) {
      error = "cannot copy the font's tables";
      return false;
    }
  }
  std::vector<uint8_t> whole;
  CopyBlob(builder.get(), whole);
  if (whole.empty()) {
    error = "cannot copy the font's tables";
    return false;
  }
  out.swap(whole);
  return true;
}

}  // namespace fonts
