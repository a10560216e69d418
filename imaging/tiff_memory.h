#pragma once
// TIFF files read by libtiff straight from memory (a mapped file), shared by the TIFF decoder and the reader
// of fax pages that pass through undecoded, so both see the same directories and the same resolution.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/decoders.h"

namespace imaging {

// The read position of one open TIFF; it must outlive the handle opened on it. With firstDirectory set,
// the header points libtiff at that directory instead of the file's first, so a page deep in a long file
// is read without libtiff walking (and reading in) every directory before it.
struct MemoryStream {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
  uint64_t firstDirectory = 0;
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// "II*\0", "MM\0*" and their BigTIFF forms.
bool HasTiffSignature(const uint8_t* data, size_t size);

// Opens the TIFF in stream's bytes with libtiff's messages silenced (a hostile file must not flood standard
// error) and its single allocations capped at twice a frame. Null when libtiff refuses the file. With
// lastError, libtiff's latest error message is kept there for as long as the handle is open.
TiffHandle OpenMemoryTiff(MemoryStream& stream, std::string* lastError = nullptr);

// Most directories ListTiffDirectories lists (a long chain of tiny directories must not exhaust memory).
constexpr size_t kMaxTiffDirectories = size_t{1} << 24;

// Offsets of the file's image directories in chain order, read from the directory headers alone; stops at
// the first directory that lies outside the file or repeats, and after kMaxTiffDirectories. *complete (optional) says
// whether the chain ended where a TIFF chain ends, with a zero offset; *broken (optional) whether it ended
// at a directory that cannot be read (rather than one seen before). A long file's pages are let go of as the
// walk goes, so a thousand-page file does not become resident to be counted.
std::vector<uint64_t> ListTiffDirectories(const uint8_t* data, size_t size, bool* complete = nullptr,
                                          bool* broken = nullptr);

// The current directory's XResolution and YResolution into info, by ResolutionUnit (centimetres scaled to
// inches); an axis whose tag is absent keeps its value.
void ApplyTiffResolution(TIFF* tif, FrameInfo& info);

}  // namespace imaging
