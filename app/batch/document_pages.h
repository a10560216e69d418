#pragma once
// The number of pages in an XPS document tessaly wrote, read from the zip's central directory (the names of
// its page parts, "Documents/1/Pages/N.fpage"), without unpacking anything.
#include <string>

namespace batch {

// Pages of the package at path; -1 when it cannot be read as a zip.
int CountDocumentPages(const std::string& path);

}  // namespace batch
