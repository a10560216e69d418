#pragma once
// Compressed images that go into the package as they are. The driver takes only what every XPS reader draws
// exactly as the decoded pixels would be drawn: baseline, extended or progressive JPEG with 8-bit grey or
// three-component samples; PNG without an ICC profile; CCITT fax strips, re-wrapped into a
// single-page TIFF without decoding. Readers disagree on where an embedded image's resolution comes from
// (EXIF, JFIF, Photoshop, pHYs, TIFF units), so every resolution field is rewritten to 96 dots per inch and
// any EXIF orientation to upright, changing header bytes only; the Viewbox is then the pixel size in every
// reader and the page markup alone places the image.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/gdi/print_driver.h"
#include "xps/image_resources.h"

namespace xps {

// True when the driver embeds the image unchanged. A width or height of 0 is not checked (the escapes ask
// before the size is known); otherwise it must equal what the data's own header states.
bool TakesEncodedImage(const gdi::EncodedImage& image);

// The bytes of an image part: pieces of the caller's data and of header bytes made here, in order.
struct EncodedPart {
  EncodedFormat format = EncodedFormat::Jpeg;
  int width = 0;
  int height = 0;
  std::vector<std::string_view> pieces;
  std::deque<std::string> made;  // the bytes this made, which pieces point into
};

// The part for an image that TakesEncodedImage accepted. False (part unspecified) for any other.
bool MakeEncodedPart(const gdi::EncodedImage& image, EncodedPart& part);

}  // namespace xps
