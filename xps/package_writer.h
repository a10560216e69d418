#pragma once
// The OPC layer of an XPS package: parts written into the zip as they are made, each with its content type,
// and at the end the [Content_Types].xml stream that names them all. Part names are absolute ("/Documents/1/
// Pages/1.fpage"); the zip item is the name without its leading slash.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "winapi/gdi/print_driver.h"
#include "xps/zip_writer.h"

namespace xps {

class PackageWriter {
public:
  explicit PackageWriter(int fd) : zip_(fd) {}

  // A whole part; markup is deflated, already-compressed data (images, fonts) stored.
  gdi::DriverResult WritePart(const std::string& partName, std::string_view contentType, std::string_view bytes,
                              bool compress);
  // A stored part streamed through Sink() between BeginPart and EndPart.
  gdi::DriverResult BeginPart(const std::string& partName, std::string_view contentType);
  ByteSink& Sink() { return zip_; }
  gdi::DriverResult EndPart();

  bool HasPart(const std::string& partName) const;
  // Where a part's bytes lie in the file, for comparing a new resource with a stored one.
  std::optional<ZipEntryInfo> FindPart(const std::string& partName) const;
  bool ReadBack(uint64_t offset, uint8_t* out, size_t size) { return zip_.ReadBack(offset, out, size); }

  // Writes [Content_Types].xml and the zip directory. The package is complete when this succeeds.
  gdi::DriverResult Finish();

  bool Failed() const { return !zip_.Error().empty(); }
  // The failure of the zip layer as a driver result (disk full becomes Io with the system's reason).
  gdi::DriverResult ZipFailure() const;

private:
  gdi::DriverResult NoteContentType(const std::string& partName, std::string_view contentType);

  ZipWriter zip_;
  std::map<std::string, std::string> defaults_;   // extension (lower case) -> content type
  std::map<std::string, std::string> overrides_;  // part name -> content type
};

// True for a part name made of "/"-separated segments of [A-Za-z0-9._-] (plus the reserved "_rels" and
// "[Content_Types].xml" that OPC itself names), with no empty, "." or ".." segment.
bool IsSafePartName(std::string_view partName);

}  // namespace xps
