#pragma once
// JPEG streams with 12-bit samples, which the 8-bit libjpeg build cannot read, through FFmpeg's JPEG decoder.
// libavcodec is loaded on first use only: linked into the program it would slow every start for a rare file.
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Decodes a 12-bit JPEG stream of exactly width x height into `pixels`, `components` (3: RGB, 1: grey) 8-bit
// samples a pixel, rows top down. False with `reason` set when it cannot.
bool DecodeJpeg12Stream(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height, int components,
                        std::vector<uint8_t>& pixels, std::string& reason);

// The sample precision of a JPEG stream's frame header (8 or 12 in the files JNG allows), 0 when none is found.
int JpegSamplePrecision(const std::vector<uint8_t>& stream);

}  // namespace imaging
