/*
 * Subsets or extracts a font face through HarfBuzz, which is loaded with dlopen on first use, its
 * functions resolved into one table. SubsetFace and ExtractFace check that load before anything
 * else; every helper then reaches the library through Hb(). SubsetFace opens the face over the
 * caller's bytes and runs the subsetter, keeping the listed glyphs at their original indices and
 * dropping layout tables. It retries with the character map kept whole when the first subset lost
 * it, and refuses a result missing a core table. ExtractFace copies every table of one face into a
 * fresh face, turning a collection member into a standalone font.
 */
#include "fonts/font_subset.h"

#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>

#include <hb-subset.h>
#include <hb.h>

#include "options/shared_library.h"

namespace fonts {
namespace {

// HarfBuzz's subsetter (and HarfBuzz, glib and graphite with it) is opened the first time a font is subset, so
// that runs which draw no text do not load them at start-up. By its versioned name, as the package installs it.
constexpr const char* kHarfBuzzSubsetName = "libharfbuzz-subset.so.0";

// Each pointer takes the type of the header's declaration, so the resolved symbol is called with
// the header's exact signature; `loaded` becomes true only when every symbol resolved.
struct HarfBuzzCalls {
  decltype(&hb_blob_create) blobCreate = nullptr;
  decltype(&hb_blob_destroy) blobDestroy = nullptr;
  decltype(&hb_blob_get_data) blobGetData = nullptr;
  decltype(&hb_blob_get_length) blobGetLength = nullptr;
  decltype(&hb_face_builder_add_table) faceBuilderAddTable = nullptr;
  decltype(&hb_face_builder_create) faceBuilderCreate = nullptr;
  decltype(&hb_face_collect_unicodes) faceCollectUnicodes = nullptr;
  decltype(&hb_face_count) faceCount = nullptr;
  decltype(&hb_face_create) faceCreate = nullptr;
  decltype(&hb_face_destroy) faceDestroy = nullptr;
  decltype(&hb_face_get_glyph_count) faceGetGlyphCount = nullptr;
  decltype(&hb_face_get_table_tags) faceGetTableTags = nullptr;
  decltype(&hb_face_reference_blob) faceReferenceBlob = nullptr;
  decltype(&hb_face_reference_table) faceReferenceTable = nullptr;
  decltype(&hb_font_create) fontCreate = nullptr;
  decltype(&hb_font_destroy) fontDestroy = nullptr;
  decltype(&hb_font_get_nominal_glyph) fontGetNominalGlyph = nullptr;
  decltype(&hb_set_add) setAdd = nullptr;
  decltype(&hb_set_create) setCreate = nullptr;
  decltype(&hb_set_destroy) setDestroy = nullptr;
  decltype(&hb_set_next) setNext = nullptr;
  decltype(&hb_subset_input_create_or_fail) subsetInputCreateOrFail = nullptr;
  decltype(&hb_subset_input_destroy) subsetInputDestroy = nullptr;
  decltype(&hb_subset_input_glyph_set) subsetInputGlyphSet = nullptr;
  decltype(&hb_subset_input_set) subsetInputSet = nullptr;
  decltype(&hb_subset_input_set_flags) subsetInputSetFlags = nullptr;
  decltype(&hb_subset_input_unicode_set) subsetInputUnicodeSet = nullptr;
  decltype(&hb_subset_or_fail) subsetOrFail = nullptr;
  decltype(&hb_tag_from_string) tagFromString = nullptr;
  bool loaded = false;
};

// Opened once and kept for the life of the process; nullptr when the library is missing.
const HarfBuzzCalls* LoadHarfBuzz() {
  static HarfBuzzCalls calls;
  static std::once_flag once;
  // std::call_once makes concurrent first callers wait for a single attempt. A failed dlopen
  // leaves `loaded` false and is not retried later in the process.
  std::call_once(once, [] {
    void* library = dlopen(kHarfBuzzSubsetName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    HarfBuzzCalls& c = calls;
    // The && chain stops at the first symbol that fails to resolve. Pointers resolved before it
    // stay set but are never reached, because LoadHarfBuzz then returns null.
    c.loaded = options::ResolveSymbol(library, "hb_blob_create", c.blobCreate) &&
               options::ResolveSymbol(library, "hb_blob_destroy", c.blobDestroy) &&
               options::ResolveSymbol(library, "hb_blob_get_data", c.blobGetData) &&
               options::ResolveSymbol(library, "hb_blob_get_length", c.blobGetLength) &&
               options::ResolveSymbol(library, "hb_face_builder_add_table", c.faceBuilderAddTable) &&
               options::ResolveSymbol(library, "hb_face_builder_create", c.faceBuilderCreate) &&
               options::ResolveSymbol(library, "hb_face_collect_unicodes", c.faceCollectUnicodes) &&
               options::ResolveSymbol(library, "hb_face_count", c.faceCount) &&
               options::ResolveSymbol(library, "hb_face_create", c.faceCreate) &&
               options::ResolveSymbol(library, "hb_face_destroy", c.faceDestroy) &&
               options::ResolveSymbol(library, "hb_face_get_glyph_count", c.faceGetGlyphCount) &&
               options::ResolveSymbol(library, "hb_face_get_table_tags", c.faceGetTableTags) &&
               options::ResolveSymbol(library, "hb_face_reference_blob", c.faceReferenceBlob) &&
               options::ResolveSymbol(library, "hb_face_reference_table", c.faceReferenceTable) &&
               options::ResolveSymbol(library, "hb_font_create", c.fontCreate) &&
               options::ResolveSymbol(library, "hb_font_destroy", c.fontDestroy) &&
               options::ResolveSymbol(library, "hb_font_get_nominal_glyph", c.fontGetNominalGlyph) &&
               options::ResolveSymbol(library, "hb_set_add", c.setAdd) &&
               options::ResolveSymbol(library, "hb_set_create", c.setCreate) &&
               options::ResolveSymbol(library, "hb_set_destroy", c.setDestroy) &&
               options::ResolveSymbol(library, "hb_set_next", c.setNext) &&
               options::ResolveSymbol(library, "hb_subset_input_create_or_fail", c.subsetInputCreateOrFail) &&
               options::ResolveSymbol(library, "hb_subset_input_destroy", c.subsetInputDestroy) &&
               options::ResolveSymbol(library, "hb_subset_input_glyph_set", c.subsetInputGlyphSet) &&
               options::ResolveSymbol(library, "hb_subset_input_set", c.subsetInputSet) &&
               options::ResolveSymbol(library, "hb_subset_input_set_flags", c.subsetInputSetFlags) &&
               options::ResolveSymbol(library, "hb_subset_input_unicode_set", c.subsetInputUnicodeSet) &&
               options::ResolveSymbol(library, "hb_subset_or_fail", c.subsetOrFail) &&
               options::ResolveSymbol(library, "hb_tag_from_string", c.tagFromString);
  });
  return calls.loaded ? &calls : nullptr;
}

// The calls, once LoadHarfBuzz succeeded: every caller below runs after SubsetFace or ExtractFace checked it.
const HarfBuzzCalls& Hb() { return *LoadHarfBuzz(); }

constexpr const char* kHarfBuzzMissing = "the font subsetter (libharfbuzz-subset.so.0) is missing or cannot be loaded";

// Deleters call through Hb(), so they only run once loading has succeeded; unique_ptr does not
// invoke them for a null pointer.
struct BlobDeleter {
  void operator()(hb_blob_t* b) const { Hb().blobDestroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { Hb().faceDestroy(f); }
};
struct FontDeleter {
  void operator()(hb_font_t* f) const { Hb().fontDestroy(f); }
};
struct SetDeleter {
  void operator()(hb_set_t* s) const { Hb().setDestroy(s); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* i) const { Hb().subsetInputDestroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;

// Face `faceIndex` of the bytes, which must outlive it; null, with error set, when there is no such face.
Face OpenFace(const std::vector<uint8_t>& bytes, int faceIndex, std::string& error) {
  // Read-only mode with no destroy callback makes the blob point at the caller's bytes rather than
  // owning them, hence the lifetime rule. The face takes its own reference, so the blob handle can
  // be released on return.
  Blob blob(Hb().blobCreate(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  // A count of 0 means HarfBuzz recognised no font header in the data.
  const unsigned faces = Hb().faceCount(blob.get());
  if (faces == 0) {
    error = "not a TrueType or OpenType font";
    return nullptr;
  }
  if (faceIndex < 0 || static_cast<unsigned>(faceIndex) >= faces) {
    error = "font file has no face " + std::to_string(faceIndex);
    return nullptr;
  }
  Face face(Hb().faceCreate(blob.get(), static_cast<unsigned>(faceIndex)));
  // HarfBuzz hands back an empty face rather than null for unusable data, so emptiness is detected
  // through the table and glyph counts.
  if (Hb().faceGetTableTags(face.get(), 0, nullptr, nullptr) == 0 || Hb().faceGetGlyphCount(face.get()) == 0) {
    error = "font face has no tables or no glyphs";
    return nullptr;
  }
  return face;
}

// Tables without which FreeType, and so both readers, refuse a font.
constexpr const char* kRequiredTables[] = {"head", "hhea", "hmtx", "maxp"};

// An absent table comes back as an empty blob, so a length of 0 means "not present".
bool HasTable(hb_face_t* face, hb_tag_t tag) {
  Blob table(Hb().faceReferenceTable(face, tag));
  return Hb().blobGetLength(table.get()) > 0;
}

// Referencing the whole face's blob serialises it, which for a builder face assembles the font
// file. The bytes are copied, so `out` does not depend on the blob's lifetime.
void CopyBlob(hb_face_t* face, std::vector<uint8_t>& out) {
  Blob blob(Hb().faceReferenceBlob(face));
  unsigned length = 0;
  const char* data = Hb().blobGetData(blob.get(), &length);
  out.assign(data, data + length);
}

// The characters whose glyphs are kept, so the subset's character map names only those.
void CollectCharacters(hb_face_t* face, const std::set<uint16_t>& glyphs, hb_set_t* characters) {
  // Walks every code point in the face's character map and keeps it when its nominal glyph is in
  // `glyphs`: if 'A' maps to 36 and 36 is kept, 'A' goes in, while 'B' on an unkept 37 does not. A
  // glyph above 0xFFFF can never be in the set.
  std::unique_ptr<hb_font_t, FontDeleter> font(Hb().fontCreate(face));
  std::unique_ptr<hb_set_t, SetDeleter> all(Hb().setCreate());
  Hb().faceCollectUnicodes(face, all.get());
  hb_codepoint_t c = HB_SET_VALUE_INVALID;
  while (Hb().setNext(all.get(), &c)) {
    hb_codepoint_t glyph = 0;
    const bool kept = Hb().fontGetNominalGlyph(font.get(), c, &glyph) && glyph <= 0xFFFF &&
                      glyphs.count(static_cast<uint16_t>(glyph)) != 0;
    if (kept) Hb().setAdd(characters, c);
  }
}

}  // namespace

bool SubsetFace(const std::vector<uint8_t>& fontBytes, int faceIndex, const std::set<uint16_t>& glyphs,
                std::vector<uint8_t>& out, std::string& error) {
  if (LoadHarfBuzz() == nullptr) {
    error = kHarfBuzzMissing;
    return false;
  }
  Face face = OpenFace(fontBytes, faceIndex, error);
  if (!face) return false;
  // Used below to ignore requested indices past the end of the face.
  const unsigned glyphCount = Hb().faceGetGlyphCount(face.get());

  // keepWholeCharacterMap: the original map goes in unchanged (glyph indices do not move, so it stays right);
  // used when the subsetter cannot rebuild the face's map, as with a symbol-only map.
  auto subset = [&](bool keepWholeCharacterMap) -> Face {
    std::unique_ptr<hb_subset_input_t, InputDeleter> input(Hb().subsetInputCreateOrFail());
    // A failed input allocation makes the lambda return null, which the completeness check below
    // turns into an error.
    if (!input) return nullptr;
    hb_set_t* keep = Hb().subsetInputGlyphSet(input.get());
    // Glyph 0 (.notdef) is kept whether or not the caller listed it.
    Hb().setAdd(keep, 0);
    for (uint16_t g : glyphs) {
      if (g < glyphCount) Hb().setAdd(keep, g);
    }
    CollectCharacters(face.get(), glyphs, Hb().subsetInputUnicodeSet(input.get()));
    // Glyphs carry explicit indices and advances: no layout table is consulted, and keeping them would also
    // pull in every glyph a substitution could reach.
    hb_set_t* drop = Hb().subsetInputSet(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "kerx"})
      Hb().setAdd(drop, Hb().tagFromString(tag, 4));
    if (keepWholeCharacterMap)
      Hb().setAdd(Hb().subsetInputSet(input.get(), HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG), HB_TAG('c', 'm', 'a', 'p'));
    // Keeping .notdef's outline shows a missing character as the usual box, as the whole font would.
    Hb().subsetInputSetFlags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    return Face(Hb().subsetOrFail(face.get(), input.get()));
  };

  Face result = subset(false);
  const hb_tag_t cmap = HB_TAG('c', 'm', 'a', 'p');
  // The retry happens only when the source had a cmap and the first subset came back without one;
  // a source lacking cmap is not retried.
  if (result && HasTable(face.get(), cmap) && !HasTable(result.get(), cmap)) result = subset(true);
  // A damaged source can give a subset without a table every font needs; the readers would refuse it.
  const bool complete =
      result && std::all_of(std::begin(kRequiredTables), std::end(kRequiredTables), [&](const char* tag) {
        return HasTable(result.get(), Hb().tagFromString(tag, 4));
      });
  if (!complete) {
    error = "the subsetter cannot handle this font";
    return false;
  }
  // `out` is written only here, after every check has passed.
  CopyBlob(result.get(), out);
  return true;
}

bool ExtractFace(const std::vector<uint8_t>& fontBytes, int faceIndex, std::vector<uint8_t>& out,
                 std::string& error) {
  if (LoadHarfBuzz() == nullptr) {
    error = kHarfBuzzMissing;
    return false;
  }
  Face face = OpenFace(fontBytes, faceIndex, error);
  if (!face) return false;
  Face builder(Hb().faceBuilderCreate());
  // First call asks only for the count; the second fills `tags`, and `count` becomes the number
  // actually written.
  unsigned count = Hb().faceGetTableTags(face.get(), 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(count);
  Hb().faceGetTableTags(face.get(), 0, &count, tags.data());
  for (unsigned i = 0; i < count; ++i) {
    // The builder takes its own reference to each table, so the blob handle is released at the end
    // of each turn.
    Blob table(Hb().faceReferenceTable(face.get(), tags[i]));
    if (!Hb().faceBuilderAddTable(builder.get(), tags[i], table.get())) {
      error = "cannot copy the font's tables";
      return false;
    }
  }
  std::vector<uint8_t> whole;
  // Serialising the builder lays its tables out into a single font file.
  CopyBlob(builder.get(), whole);
  if (whole.empty()) {
    error = "cannot copy the font's tables";
    return false;
  }
  // The swap replaces `out` only on success, leaving it untouched on every failure path above.
  out.swap(whole);
  return true;
}

}  // namespace fonts
