#pragma once
// The markup of one glyph run: a Glyphs element with its Fill, the text (searchable and copyable), and every
// glyph's index and advance in hundredths of the em, so readers place each glyph where GDI measured it.
// Coordinates are the run's own; its deviceMatrix becomes the element's RenderTransform, and the page canvas
// around it scales dots to XPS units.
#include <string>
#include <string_view>

#include "winapi/gdi/print_driver.h"
#include "xps/font_embedder.h"

namespace xps {

// The Glyphs element for `run` whose font part is at fontUri; empty when nothing in the run can be drawn
// (no glyphs, or only characters XML forbids). When the run has one glyph per character, characters XML
// forbids are dropped together with their glyphs, their advances kept so the rest stays in place; a
// character outside the BMP is mapped to its glyph as a two-code-unit cluster.
std::string FormatGlyphs(const gdi::GlyphRun& run, const std::string& fontUri);

// Registers the run's font with the document's embedder and gives its markup. False, with error set, when
// the font cannot be embedded; `use` then names nothing.
bool MakeGlyphsMarkup(const gdi::GlyphRun& run, FontEmbedder& fonts, std::string& markup,
                      FontEmbedder::Use& use, std::string& error);

// A Glyphs UnicodeString value: the text escaped for an attribute, with the "{}" escape in front of a
// leading "{" (which would otherwise start a markup extension).
std::string FormatUnicodeString(std::string_view utf8);

}  // namespace xps
