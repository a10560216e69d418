#pragma once
// The markup of the package's fixed parts: content types, relationships, the document sequence, the fixed
// document and the core properties. Pure text formatting.
#include <map>
#include <string>
#include <vector>

namespace xps {

inline constexpr const char* kRelsContentType = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kFdseqContentType = "application/vnd.ms-package.xps-fixeddocumentsequence+xml";
inline constexpr const char* kFdocContentType = "application/vnd.ms-package.xps-fixeddocument+xml";
inline constexpr const char* kFpageContentType = "application/vnd.ms-package.xps-fixedpage+xml";
inline constexpr const char* kPngContentType = "image/png";
inline constexpr const char* kJpegContentType = "image/jpeg";
inline constexpr const char* kTiffContentType = "image/tiff";
inline constexpr const char* kObfuscatedFontContentType = "application/vnd.ms-package.obfuscated-opentype";
inline constexpr const char* kCorePropertiesContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";

inline constexpr const char* kStartPartRelType = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr const char* kRequiredResourceRelType = "http://schemas.microsoft.com/xps/2005/06/required-resource";
inline constexpr const char* kRestrictedFontRelType = "http://schemas.microsoft.com/xps/2005/06/restricted-font";
inline constexpr const char* kCorePropertiesRelType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

inline constexpr const char* kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";

// Part names of the one document this driver writes.
inline constexpr const char* kSequencePart = "/FixedDocumentSequence.fdseq";
inline constexpr const char* kDocumentPart = "/Documents/1/FixedDocument.fdoc";
inline constexpr const char* kCorePropertiesPart = "/docProps/core.xml";
inline constexpr const char* kPackageRelsPart = "/_rels/.rels";
std::string PagePartName(int pageNumber);      // "/Documents/1/Pages/N.fpage"
std::string PageRelsPartName(int pageNumber);  // "/Documents/1/Pages/_rels/N.fpage.rels"

struct Relationship {
  std::string type;
  std::string target;  // absolute part name
};

struct PageEntry {
  std::string partName;
  double width = 0;  // 1/96 inch
  double height = 0;
};

// Ids are R0, R1, ... in the given order.
std::string FormatRelationships(const std::vector<Relationship>& relationships);
std::string FormatContentTypes(const std::map<std::string, std::string>& defaults,
                               const std::map<std::string, std::string>& overrides);
std::string FormatFixedDocumentSequence(const std::string& documentPart);
std::string FormatFixedDocument(const std::vector<PageEntry>& pages);
// title is arbitrary bytes (a file path); it is escaped and made valid UTF-8.
std::string FormatCoreProperties(const std::string& title);

}  // namespace xps
