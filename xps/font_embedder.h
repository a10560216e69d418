#pragma once
// Fonts for one XPS document. Every glyph run registers the glyphs it uses; each font file (face) gets one
// part for the whole document, however many pages and runs use it, named by a GUID derived from the face's
// bytes (the same font always gets the same name, so output is reproducible). At the end of the document each
// face is written once: a subset holding the used glyphs at their original indices (whole when the face may
// not be subset or the subsetter cannot handle it), obfuscated with its GUID.
//
// Embedding rights come from the face's OS/2 fsType: a restricted-licence or bitmap-only face is refused;
// a preview-and-print face is embedded and reported as restricted, so its pages carry the restricted-font
// relationship.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fonts/font_face.h"

namespace xps {

// The canonical dashed form of the GUID naming a face's part: 8-4-4-4-12 upper-case hex digits, no braces.
std::string FontGuid(const std::vector<uint8_t>& fontBytes, int faceIndex);

// XORs the first 32 bytes of font with the key the GUID text gives; doing it twice restores the font. False
// (font untouched) when guid is not the dashed 36-character form.
bool ObfuscateFont(std::vector<uint8_t>& font, const std::string& guid);

enum class EmbeddingRights { Installable, Editable, PreviewPrint, Restricted };
// Rights of an OS/2 fsType value; bitmap-only embedding counts as Restricted (there is no outline to embed).
EmbeddingRights RightsOf(uint16_t fsType);

class FontEmbedder {
public:
  // partFolder is the absolute folder the font parts go in, ending in '/'.
  explicit FontEmbedder(std::string partFolder);

  struct Use {
    std::string partName;     // absolute part name of the face's .odttf part
    bool restricted = false;  // preview-and-print licence: the page needs a restricted-font relationship
  };
  // Registers glyphs of the face at fontPath/faceIndex and gives its part. False, with error set, when the
  // font cannot be opened or its licence forbids embedding.
  bool Register(const std::string& fontPath, int faceIndex, const std::vector<uint16_t>& glyphs, Use& use,
                std::string& error);

  // Writes every registered face once, in registration order: writePart(partName, bytes) for each. Stops at
  // the first writer failure and gives false; error then says which font failed.
  bool WriteFonts(const std::function<bool(const std::string&, const std::vector<uint8_t>&)>& writePart,
                  std::string& error);

  size_t faceCount() const { return faces_.size(); }

private:
  struct Entry {
    std::shared_ptr<const fonts::FontFace> face;
    std::string guid;
    std::string partName;
    bool restricted = false;
    bool mayNotSubset = false;
    std::set<uint16_t> glyphs;
  };
  std::string partFolder_;
  std::vector<Entry> faces_;
  std::map<std::pair<std::string, int>, size_t> byFont_;
};

// The part bytes of one face: subset (or whole) and obfuscated. Exposed for tests.
bool BuildFontPart(const fonts::FontFace& face, const std::set<uint16_t>& glyphs, bool subset,
                   const std::string& guid, std::vector<uint8_t>& out, std::string& error);

}  // namespace xps
