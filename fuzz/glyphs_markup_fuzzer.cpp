// Glyphs markup over arbitrary text: whatever the bytes, the element stays one well-formed element whose
// attribute values hold no markup character and whose text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "options/utf8.h"
#include "xps/glyphs_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  gdi::GlyphRun run;
  run.fontPath = "/f.ttf";
  run.emSize = 100;
  run.text.assign(reinterpret_cast<const char*>(data), size);
  const size_t count = options::DecodeUtf8(run.text).size();
  for (size_t i = 0; i < count; ++i) {
    run.glyphIndices.push_back(static_cast<uint16_t>(i));
    run.advances.push_back(10);
  }
  const std::string markup = xps::FormatGlyphs(run, "/Documents/1/Resources/Fonts/x.odttf");
  if (markup.empty()) return 0;
  if (markup.rfind("<Glyphs ", 0) != 0 || markup.substr(markup.size() - 2) != "/>") __builtin_trap();
  size_t opens = 0, closes = 0, quotes = 0;
  for (char c : markup) {
    opens += c == '<';
    closes += c == '>';
    quotes += c == '"';
  }
  if (opens != 1 || closes != 1 || quotes % 2 != 0) __builtin_trap();
  if (options::EncodeUtf8(options::DecodeUtf8(markup)) != markup) __builtin_trap();
  return 0;
}
