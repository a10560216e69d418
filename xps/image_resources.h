#pragma once
// The document's image parts, each written once. An image is identified by its content (a hash of its size,
// format, palette and pixels, confirmed byte for byte against the stored part on a hash match), never by
// its address, so the same picture drawn on many pages - or decoded again for each page - is one part, and
// two pictures that happen to share an address are two.
//
// A resource arrives either as pixels (a DIB, encoded to PNG here) or as bytes already encoded in a format
// XPS takes (PNG, JPEG, TIFF), which are stored unchanged.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/dib.h"
#include "winapi/gdi/print_driver.h"
#include "xps/encode_queue.h"
#include "xps/package_writer.h"

namespace xps {

enum class EncodedFormat { Png, Jpeg, Tiff };

class ImageResources {
public:
  explicit ImageResources(PackageWriter& package) : package_(package) {}

  // The part name of the image, writing the part if this content is new. The DIB is only read: a copy is
  // encoded on a worker and written when done (in the order of the calls), so a failure may surface at a
  // later call. Drain before the package is finished.
  gdi::DriverResult Place(const imaging::Dib& dib, std::string* partName) { return Place(dib, nullptr, partName); }
  // The same for a DIB the caller has no further use for: its pixels are taken rather than copied.
  gdi::DriverResult Place(imaging::Dib&& dib, std::string* partName) { return Place(dib, &dib, partName); }
  // Waits for every image in work and writes it, with the parts that wait for them. A failure to encode or
  // write any of them is the result.
  gdi::DriverResult Drain() { return WriteFinished(true); }
  // Writes a part after the images placed before it, so the package's parts keep the order they were made
  // in, whatever the encoders' timing: equal jobs give equal bytes.
  gdi::DriverResult WriteAfterImages(const std::string& partName, std::string_view contentType, std::string bytes,
                                     bool compress);
  // The same for bytes already encoded, given as pieces that are stored one after the other as they are.
  gdi::DriverResult PlaceEncoded(const std::vector<std::string_view>& pieces, EncodedFormat format,
                                 std::string* partName);

  // The same for a picture too large to hold decoded: its rows are encoded as they are read, straight into a
  // new part (never shared: its pixels are never all in hand to compare). A failure to read the rows fails the
  // job, since the part is then half written.
  gdi::DriverResult PlaceStreamed(const gdi::StreamedImage& image, std::string* partName);

  size_t PartCount() const { return nextNumber_ - 1; }

private:
  gdi::DriverResult Place(const imaging::Dib& dib, imaging::Dib* disposable, std::string* partName);
  // Writes the encoded images that are finished (with wait, all of them) into the package.
  gdi::DriverResult WriteFinished(bool wait);
  gdi::DriverResult WriteEncoded(const PngEncodeQueue::Encoded& image);
  // Does the stored part hold exactly what `produce` writes?
  template <typename Produce>
  bool SameAsStored(const std::string& partName, Produce produce);
  std::string NewPartName(const char* extension);

  struct WaitingPart {
    size_t afterImages;  // written once this many images of the document are written
    std::string partName;
    std::string contentType;
    std::string bytes;
    bool compress;
  };
  gdi::DriverResult WriteWaitingParts();

  PackageWriter& package_;
  PngEncodeQueue encoder_;
  size_t imagesHandedIn_ = 0;
  size_t imagesWritten_ = 0;
  std::deque<WaitingPart> waiting_;
  std::multimap<uint64_t, std::string> byHash_;
  int nextNumber_ = 1;
};

// 64-bit content hash of a DIB's pixels and format (not of its row padding).
uint64_t HashDib(const imaging::Dib& dib);

}  // namespace xps
