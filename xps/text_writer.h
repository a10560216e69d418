#pragma once
// The XPS driver's text half: Glyphs elements for GlyphsDraw records and the fonts they use, embedded once
// per document. The driver makes one TextWriter per document (CreateTextWriter), hands it every GlyphsDraw
// of every page, and lets it write its font parts before the document parts at EndDoc.
#include <memory>

#include "winapi/gdi/print_driver.h"
#include "xps/package_writer.h"
#include "xps/page_markup.h"

namespace xps {

class TextWriter {
public:
  virtual ~TextWriter() = default;
  // Appends the run's elements to the page (coordinates in dots) and notes the font part it requires.
  virtual gdi::DriverResult WriteGlyphs(const gdi::GlyphsDraw& draw, PageMarkup& page, PackageWriter& package) = 0;
  // Writes the font parts still pending (called once, at EndDoc, before the document parts).
  virtual gdi::DriverResult Finish(PackageWriter& package) = 0;
};

std::unique_ptr<TextWriter> CreateTextWriter();

}  // namespace xps
