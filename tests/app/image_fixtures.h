#pragma once
// Small image files written for the page-count tests.
#include <string>

namespace appfixtures {

// An 8 x 8 grey baseline JPEG; false when it cannot be written.
bool WriteJpeg(const std::string& path);
// A TIFF of `pages` 4 x 4 grey pages; false when it cannot be written.
bool WriteTiff(const std::string& path, int pages);

}  // namespace appfixtures
