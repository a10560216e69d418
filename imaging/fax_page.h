#pragma once
// A bilevel TIFF page whose CCITT data (Group 3 or Group 4) can be handed to a printer
// driver as it lies in the file: the coding parameters and the byte range of every strip.
#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace imaging {

struct FaxStrip {
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

struct FaxPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = 0;  // TIFF's code: 3 Group 3 (T.4), 4 Group 4 (T.6)
  uint32_t t4Options = 0;
  uint32_t t6Options = 0;
  uint16_t photometric = 0;  // 0: 0 is white, 1: 0 is black
  uint32_t rowsPerStrip = 0;
  std::vector<FaxStrip> strips;
};

// The current directory of the TIFF file in data[0, fileSize) as a fax page. False unless it is one sample
// of one bit, Group 3 or Group 4 coded in strips that lie inside the file, oriented top-left with the most
// significant bit first, white or black as zero, and (Group 3) every strip starts with the end-of-line code
// that decoders need to find its rows; every other page is drawn from its decoded pixels.
bool ReadFaxPage(TIFF* tif, const uint8_t* data, uint64_t fileSize, FaxPage& out);

}  // namespace imaging
