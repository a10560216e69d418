#include "app/count_pages.h"

#include "render/image_source.h"

namespace app {

int CountPages(const char* path) {
  render::ImageSource source;
  if (!source.LoadFile(path, render::ImageFormat::Unknown)) return -1;
  // A decoder that opened the image without a frame count (a JPEG, a BMP) still decoded one page.
  return source.FrameCount() > 0 ? source.FrameCount() : 1;
}

}  // namespace app
