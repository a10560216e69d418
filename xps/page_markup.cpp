/*
 * Builds the markup of one FixedPage. The constructor fixes the page size and the canvas scale.
 * AddImage, AddPath and AppendElement append elements to body_, and RequireResource and
 * RequireRestrictedFont note the parts the page uses, each only once. Finish wraps body_ in the
 * FixedPage and Canvas elements. It is const and does not clear anything, so calling it again
 * gives the same text.
 */
#include "xps/page_markup.h"

#include <algorithm>

#include "xps/document_parts.h"
#include "xps/xml_text.h"

namespace xps {
namespace {

// Full precision: a matrix scales pixel or dot coordinates by thousands, so rounding here would move edges.
std::string MatrixAttribute(const gdi::Matrix& m) {
  return FormatNumber(m.m11) + "," + FormatNumber(m.m12) + "," + FormatNumber(m.m21) + "," + FormatNumber(m.m22) +
         "," + FormatNumber(m.dx) + "," + FormatNumber(m.dy);
}

}  // namespace

PageMarkup::PageMarkup(const gdi::PageSetup& page)
    : width_(page.widthDots * 96.0 / page.dpiX), height_(page.heightDots * 96.0 / page.dpiY) {
  gdi::Matrix scale;
  scale.m11 = 96.0 / page.dpiX;
  scale.m22 = 96.0 / page.dpiY;
  canvasTransform_ = MatrixAttribute(scale);
}

void PageMarkup::RequireResource(const std::string& partName) {
  // A linear search keeps the order of first use and skips repeats.
  if (std::find(resources_.begin(), resources_.end(), partName) == resources_.end()) resources_.push_back(partName);
}

void PageMarkup::RequireRestrictedFont(const std::string& partName) {
  // A restricted font is also a resource, so it gets both relationships.
  RequireResource(partName);
  if (std::find(restrictedFonts_.begin(), restrictedFonts_.end(), partName) == restrictedFonts_.end()) {
    restrictedFonts_.push_back(partName);
  }
}

void PageMarkup::AddImage(const std::string& partName, int pixelWidth, int pixelHeight, const gdi::Matrix& m,
                          double opacity) {
  RequireResource(partName);
  const std::string w = FormatNumber(pixelWidth);
  const std::string h = FormatNumber(pixelHeight);
  std::string element = "  <Path";
  std::string viewport;
  // An axis-aligned image with positive scales becomes a plain rectangle. For example, m11 600,
  // m22 400, dx 100 and dy 200 give corners 100,200 and 700,600 and a Viewport of 100,200,600,400.
  // The Viewbox is always the whole pixel rectangle, which the brush stretches over the Viewport.
  if (m.m12 == 0 && m.m21 == 0 && m.m11 > 0 && m.m22 > 0) {
    // Upright and not mirrored: the rectangle in dots, as every reader handles best.
    const std::string x0 = FormatNumber(m.dx), y0 = FormatNumber(m.dy);
    const std::string x1 = FormatNumber(m.dx + m.m11), y1 = FormatNumber(m.dy + m.m22);
    element += " Data=\"M " + x0 + "," + y0 + " L " + x1 + "," + y0 + " L " + x1 + "," + y1 + " L " + x0 + "," +
               y1 + " Z\"";
    viewport = x0 + "," + y0 + "," + FormatNumber(m.m11) + "," + FormatNumber(m.m22);
  } else {
    // Mirrored, rotated or sheared: the image's own pixel rectangle, placed by a transform that maps its
    // pixel square to dots.
    gdi::Matrix pixels = m;
    // Dividing by the pixel size makes the matrix map pixel coordinates: an image 1000 pixels wide
    // with m11 of -2000 gets -2 dots per pixel.
    pixels.m11 /= pixelWidth;
    pixels.m12 /= pixelWidth;
    pixels.m21 /= pixelHeight;
    pixels.m22 /= pixelHeight;
    element += " RenderTransform=\"" + MatrixAttribute(pixels) + "\"";
    element += " Data=\"M 0,0 L " + w + ",0 L " + w + "," + h + " L 0," + h + " Z\"";
    viewport = "0,0," + w + "," + h;
  }
  // An opacity of 1 or more writes no attribute; a negative one is written as 0.
  if (opacity < 1) element += " Opacity=\"" + FormatNumber(std::max(0.0, opacity)) + "\"";
  element += ">\n    <Path.Fill>\n      <ImageBrush ImageSource=\"" + EscapeXml(partName) + "\" Viewbox=\"0,0," + w +
             "," + h + "\" ViewboxUnits=\"Absolute\" Viewport=\"" + viewport +
             "\" ViewportUnits=\"Absolute\" TileMode=\"None\"/>\n    </Path.Fill>\n  </Path>\n";
  body_ += element;
}

void PageMarkup::AddPath(const gdi::PathFill& fill) {
  std::string data = "F 1";
  for (const auto& figure : fill.path.figures) {
    // A figure of fewer than two points encloses no area. Its first point gets M, its second L,
    // and later points continue the line without a letter.
    if (figure.size() < 2) continue;
    for (size_t i = 0; i < figure.size(); ++i) {
      data += i == 0 ? " M " : i == 1 ? " L " : " ";
      data += FormatNumber(figure[i].x);
      data += ',';
      data += FormatNumber(figure[i].y);
    }
    data += " Z";
  }
  // The data is still "F 1" only when every figure was skipped.
  if (data == "F 1") return;  // nothing to fill
  body_ += "  <Path RenderTransform=\"" + MatrixAttribute(fill.deviceMatrix) + "\" Data=\"" + data + "\" Fill=\"" +
           FormatColor(fill.argb) + "\"/>\n";
}

void PageMarkup::AppendElement(const std::string& element) { body_ += element; }

std::string PageMarkup::Finish() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<FixedPage xmlns=\"" + std::string(kXpsNamespace) + "\" Width=\"" + FormatNumber(width_) + "\" Height=\"" +
         FormatNumber(height_) + "\" xml:lang=\"und\">\n";
  // Every body element is in dots, and this transform scales them to page units.
  out += " <Canvas RenderTransform=\"" + canvasTransform_ + "\">\n";
  out += body_;
  out += " </Canvas>\n</FixedPage>\n";
  return out;
}

}  // namespace xps
