#pragma once
// Page-count mode: how many pages (frames) an image file has.

namespace app {

// Opens path through the image source, letting it detect the format, and returns the file's frame count: at
// least 1 for any file that opened as an image, -1 when it cannot be opened as one. Nothing is kept open.
int CountPages(const char* path);

}  // namespace app
