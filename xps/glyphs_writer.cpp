// The driver's text half: each glyph run becomes a Glyphs element on its page, and each font it uses one
// embedded, obfuscated subset for the whole document, written at EndDoc.
#include "xps/glyphs_markup.h"
#include "xps/text_writer.h"

namespace xps {
namespace {

constexpr const char* kFontFolder = "/Documents/1/Resources/Fonts/";
constexpr const char* kObfuscatedFontType = "application/vnd.ms-package.obfuscated-opentype";

class GlyphsTextWriter : public TextWriter {
public:
  gdi::DriverResult WriteGlyphs(const gdi::GlyphsDraw& draw, PageMarkup& page, PackageWriter&) override {
    std::string markup;
    FontEmbedder::Use use;
    std::string error;
    if (!MakeGlyphsMarkup(draw.run, fonts_, markup, use, error)) return {gdi::DriverStatus::Io, error};
    if (markup.empty()) return {};
    if (use.restricted) page.RequireRestrictedFont(use.partName);
    else page.RequireResource(use.partName);
    page.AppendElement("  " + markup + "\n");
    return {};
  }

  gdi::DriverResult Finish(PackageWriter& package) override {
    gdi::DriverResult failure;
    std::string error;
    const bool ok = fonts_.WriteFonts(
        [&](const std::string& partName, const std::vector<uint8_t>& bytes) {
          std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          // Fonts compress well (the subsetter leaves zeroed glyph room and full tables), so they are deflated.
          failure = package.WritePart(partName, kObfuscatedFontType, view, true);
          return failure.ok();
        },
        error);
    if (ok) return {};
    if (!failure.ok()) return failure;
    return {gdi::DriverStatus::Io, error};
  }

private:
  FontEmbedder fonts_{kFontFolder};
};

}  // namespace

std::unique_ptr<TextWriter> CreateTextWriter() { return std::make_unique<GlyphsTextWriter>(); }

}  // namespace xps
