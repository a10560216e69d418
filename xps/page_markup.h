#pragma once
// The markup of one FixedPage, built while the page is printed and written out at EndPage. The page holds
// one Canvas that scales dots to XPS units (96/dpi), so every coordinate inside is in printer dots.
// Resources the page uses are collected for the page's required-resource relationships.
#include <string>
#include <vector>

#include "winapi/gdi/print_driver.h"

namespace xps {

class PageMarkup {
public:
  explicit PageMarkup(const gdi::PageSetup& page);

  // Page size in XPS units (1/96 inch).
  double Width() const { return width_; }
  double Height() const { return height_; }

  // An image part drawn with the record's matrix and opacity; pixelWidth x pixelHeight is its size.
  void AddImage(const std::string& partName, int pixelWidth, int pixelHeight, const gdi::Matrix& deviceMatrix,
                double opacity);
  // A filled path (non-zero rule) in the record's colour and matrix.
  void AddPath(const gdi::PathFill& fill);
  // Markup written by other element writers (text): one or more complete elements, in dots.
  void AppendElement(const std::string& element);
  // Notes that the page uses a part (image, font); each part is listed once, in order of first use.
  void RequireResource(const std::string& partName);

  // Notes that the page uses a font whose licence allows only preview and print; readers and later tools
  // learn it from a relationship of the page, beside the font's required-resource one.
  void RequireRestrictedFont(const std::string& partName);

  const std::vector<std::string>& Resources() const { return resources_; }
  const std::vector<std::string>& RestrictedFonts() const { return restrictedFonts_; }
  // The whole FixedPage part.
  std::string Finish() const;

private:
  double width_;
  double height_;
  std::string canvasTransform_;
  std::string body_;
  std::vector<std::string> resources_;
  std::vector<std::string> restrictedFonts_;
};

}  // namespace xps
