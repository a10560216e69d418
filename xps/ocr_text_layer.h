#pragma once
// The invisible text layer over a recognised page picture: one glyph run per word, in a fully transparent
// colour, placed so that the word's glyphs span exactly the word's box in the picture. Readers then find,
// select and copy the words where the picture shows them, and draw nothing for them.
#include <vector>

#include "fonts/font_face.h"
#include "winapi/gdi/print_driver.h"
#include "xps/ocr_engine.h"

namespace xps {

// The runs of a page's words, line by line in reading order. pixelsToDots maps the picture's pixel space
// (origin top-left) to dots. Each run's em is its line's height over the face's cell height, so a glyph cell
// is as tall as the line; its origin is on the line's baseline at the word's left edge; its advances are the
// face's own, stretched or squeezed so that together they span the word's width.
std::vector<gdi::GlyphRun> MakeOcrGlyphRuns(const OcrPage& page, const gdi::Matrix& pixelsToDots,
                                            const fonts::FontFace& face);

// The map from a picture's pixels to dots for a picture of width x height pixels drawn with `placement`
// (which maps its unit square to dots).
gdi::Matrix PixelsToDots(const gdi::Matrix& placement, int width, int height);

}  // namespace xps
