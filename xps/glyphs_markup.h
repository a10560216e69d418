#pragma once
// The markup of one glyph run: a Glyphs element with its Fill, the text (searchable and copyable), and every
// glyph's index and advance in hundredths of the em, so readers place each glyph where GDI measured it.
// Coordinates are the run's own; its deviceMatrix becomes the element's RenderTransform, and the page canvas
// around it scales dots to XPS units.
#include <string>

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

// "m11,m12,m21,m22,dx,dy" as XPS writes a matrix.
std::string FormatMatrix(const gdi::Matrix& m);
// "#AARRGGBB".
std::string FormatArgb(uint32_t argb);

}  // namespace xps
