/*
 * Checks and writes the parts of an OPC package into a ZipWriter and records each part's content
 * type as it goes. WritePart writes a whole part, and BeginPart, Sink and EndPart stream one. Both
 * go through NoteContentType, which fills the shared defaults_ and overrides_ maps. Finish must
 * come after the last part: it turns those maps into [Content_Types].xml and then closes the zip.
 */
#include "xps/package_writer.h"

#include "xps/document_parts.h"

namespace xps {
namespace {

// The lower-cased text after the last dot of the last segment, or "" when there is none:
// "/Resources/Img.PNG" gives "png", while "/a.b/c" gives "" because its dot lies before the last
// slash.
std::string ExtensionOf(const std::string& partName) {
  size_t slash = partName.rfind('/');
  size_t dot = partName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = partName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

}  // namespace

// Each pass takes the text up to the next slash, or to the end. Because the name may not end with
// '/', the last segment is never empty, and `start <= size` makes sure it is checked too.
bool IsSafePartName(std::string_view name) {
  if (name.size() < 2 || name[0] != '/' || name.back() == '/') return false;
  size_t start = 1;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // The brackets in this one reserved name would fail the character check.
    if (segment != "[Content_Types].xml") {
      for (char c : segment) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
      }
    }
    start = end + 1;
  }
  return true;
}

gdi::DriverResult PackageWriter::ZipFailure() const {
  return {gdi::DriverStatus::Io, zip_.Error().empty() ? "cannot write the package" : zip_.Error(), zip_.ErrorNumber()};
}

// The duplicate check runs before either map changes, so a refused part leaves the content types
// untouched.
gdi::DriverResult PackageWriter::NoteContentType(const std::string& partName, std::string_view contentType) {
  if (!IsSafePartName(partName)) return {gdi::DriverStatus::InvalidState, "unsafe part name: " + partName};
  if (zip_.HasEntry(partName.substr(1))) return {gdi::DriverStatus::InvalidState, "part written twice: " + partName};
  std::string ext = ExtensionOf(partName);
  auto it = defaults_.find(ext);
  // The first part with a given extension sets that extension's default. A later part with the
  // same extension but another type, or a part with no extension, is listed by name instead:
  // "/1.png" as image/png sets the default, and "/2.png" as image/x is then overridden.
  if (!ext.empty() && it == defaults_.end()) {
    defaults_[ext] = std::string(contentType);
  } else if (ext.empty() || it->second != contentType) {
    overrides_[partName] = std::string(contentType);
  }
  return {};
}

gdi::DriverResult PackageWriter::WritePart(const std::string& partName, std::string_view contentType,
                                           std::string_view bytes, bool compress) {
  gdi::DriverResult noted = NoteContentType(partName, contentType);
  if (!noted.ok()) return noted;
  // IsSafePartName has already required the leading '/', so dropping it leaves the zip item name.
  if (!zip_.AddEntry(partName.substr(1), bytes, compress)) return ZipFailure();
  return {};
}

gdi::DriverResult PackageWriter::BeginPart(const std::string& partName, std::string_view contentType) {
  gdi::DriverResult noted = NoteContentType(partName, contentType);
  if (!noted.ok()) return noted;
  if (!zip_.BeginEntry(partName.substr(1))) return ZipFailure();
  return {};
}

gdi::DriverResult PackageWriter::EndPart() {
  if (!zip_.EndEntry()) return ZipFailure();
  return {};
}

bool PackageWriter::HasPart(const std::string& partName) const { return FindPart(partName).has_value(); }

std::optional<ZipEntryInfo> PackageWriter::FindPart(const std::string& partName) const {
  // On an empty name, substr(1) would throw out_of_range.
  if (partName.empty()) return std::nullopt;
  return zip_.FindEntry(partName.substr(1));
}

gdi::DriverResult PackageWriter::Finish() {
  // This part is written last, so it lists every part written before it.
  std::string types = FormatContentTypes(defaults_, overrides_);
  if (!zip_.AddEntry("[Content_Types].xml", types, true)) return ZipFailure();
  if (!zip_.Finish()) return ZipFailure();
  return {};
}

}  // namespace xps
