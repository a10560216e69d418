#pragma once
// The readers behind DecodeJpeg2000Family (JP2 and J2K code streams through OpenJPEG; PGX, PNM and Sun raster
// of our own) and the one component rule they all share:
//
//   An image of exactly three components of equal width, height and precision is one colour picture; the
//   frame count stays as it was and the selected frame plays no part. Any other image shows one component
//   at a time as a grey picture: the frame count becomes the number of components and frame n is component
//   n (an index outside the components fails).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "imaging/row_stream.h"

namespace imaging::family {

struct ComponentShape {
  int64_t width = 0;
  int64_t height = 0;
  int precision = 0;  // significant bits per sample
};

// What the rule makes of a set of components and a selected frame.
struct ComponentChoice {
  bool colour = false;  // the three components make one colour picture
  int component = 0;    // otherwise the component to show as grey
};

// False when the components do not give a picture for selectedFrame (no components, or an index outside).
bool ChooseComponent(const std::vector<ComponentShape>& components, int32_t selectedFrame, ComponentChoice& choice);

// A decoded picture and how the rule classified it.
struct FamilyPicture {
  Dib dib;
  bool colour = false;
  int32_t componentCount = 0;  // the frame count to report when not colour
};

// Each reader decodes the picture the rule picks for selectedFrame, or returns false. None reads outside
// [data, data + size) or allocates pixel memory before CheckFrameSize accepted the output frame.
bool ReadOpenJpeg(const uint8_t* data, size_t size, bool codeStream, int32_t selectedFrame, FamilyPicture& picture);
bool ReadPgx(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture);
bool ReadPnm(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture);
bool ReadSunRaster(const uint8_t* data, size_t size, int32_t selectedFrame, FamilyPicture& picture);

// A portable any-map's rows handed to `out` a band at a time, exactly as ReadPnm's picture holds them; on success
// `picture` tells the classification (its DIB stays empty).
bool StreamPnm(const uint8_t* data, size_t size, int32_t selectedFrame, RowConsumer& out, std::string* reason,
               FamilyPicture& picture);

// Grey level 0..255 of a sample with `precision` significant bits (1 to 31), signed samples centred first.
uint8_t GreyLevel(int64_t sample, int precision, bool isSigned);

}  // namespace imaging::family
