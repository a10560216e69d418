/*
 * Produces the XML text of the package parts that tie an XPS document together: relationships,
 * content types, the document sequence, the fixed document that lists its pages, and the core
 * properties holding the title. Each function builds a string that starts with the same XML
 * declaration and runs every attribute and text value through EscapeXml. PagePartName and
 * PageRelsPartName give part names under the single document Documents/1.
 */
#include "xps/document_parts.h"

#include "xps/xml_text.h"

namespace xps {

static const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string PagePartName(int pageNumber) { return "/Documents/1/Pages/" + std::to_string(pageNumber) + ".fpage"; }

std::string PageRelsPartName(int pageNumber) {
  return "/Documents/1/Pages/_rels/" + std::to_string(pageNumber) + ".fpage.rels";
}

std::string FormatRelationships(const std::vector<Relationship>& relationships) {
  std::string out = kXmlDeclaration;
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  // Ids are R0, R1 and so on by position, so they are unique within the part but change if the
  // list is reordered.
  for (size_t i = 0; i < relationships.size(); ++i) {
    out += "  <Relationship Id=\"R" + std::to_string(i) + "\" Type=\"" + EscapeXml(relationships[i].type) +
           "\" Target=\"" + EscapeXml(relationships[i].target) + "\"/>\n";
  }
  out += "</Relationships>\n";
  return out;
}

std::string FormatContentTypes(const std::map<std::string, std::string>& defaults,
                               const std::map<std::string, std::string>& overrides) {
  std::string out = kXmlDeclaration;
  out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n";
  // std::map iterates in key order, so the same maps always give the same text, with Defaults
  // written before Overrides.
  for (const auto& [extension, type] : defaults) {
    out += "  <Default Extension=\"" + EscapeXml(extension) + "\" ContentType=\"" + EscapeXml(type) + "\"/>\n";
  }
  for (const auto& [part, type] : overrides) {
    out += "  <Override PartName=\"" + EscapeXml(part) + "\" ContentType=\"" + EscapeXml(type) + "\"/>\n";
  }
  out += "</Types>\n";
  return out;
}

std::string FormatFixedDocumentSequence(const std::string& documentPart) {
  std::string out = kXmlDeclaration;
  out += "<FixedDocumentSequence xmlns=\"" + std::string(kXpsNamespace) + "\">\n";
  out += "  <DocumentReference Source=\"" + EscapeXml(documentPart) + "\"/>\n";
  out += "</FixedDocumentSequence>\n";
  return out;
}

std::string FormatFixedDocument(const std::vector<PageEntry>& pages) {
  std::string out = kXmlDeclaration;
  out += "<FixedDocument xmlns=\"" + std::string(kXpsNamespace) + "\">\n";
  // Pages appear in the vector's order, which becomes the document's page order.
  for (const PageEntry& page : pages) {
    out += "  <PageContent Source=\"" + EscapeXml(page.partName) + "\" Width=\"" + FormatNumber(page.width) +
           "\" Height=\"" + FormatNumber(page.height) + "\"/>\n";
  }
  out += "</FixedDocument>\n";
  return out;
}

std::string FormatCoreProperties(const std::string& title) {
  std::string out = kXmlDeclaration;
  out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  out += "  <dc:title>" + EscapeXml(title) + "</dc:title>\n";
  out += "</cp:coreProperties>\n";
  return out;
}

}  // namespace xps
