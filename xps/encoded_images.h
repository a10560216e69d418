#pragma once
// Compressed images that go into the package as they are. The driver takes exactly what the imaging layer's
// pass-through rule lets through (imaging/pass_through.h), the rule the image source decides by: JPEG and PNG
// with every resolution field rewritten to 96 dots per inch and upright, header bytes only; CCITT fax strips,
// re-wrapped into a single-page TIFF without decoding. The Viewbox is then the pixel size in every reader and
// the page markup alone places the image.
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
