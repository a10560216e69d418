#pragma once
// A row consumer that puts streamed rows back together into a DIB, so a test can hold a streamed frame
// against the DIB its decoder makes of the same file.
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/dib.h"
#include "imaging/row_stream.h"
#include "tests/imaging/readers_fixtures.h"

namespace row_stream_test {

struct Streamed {
  bool ok = false;
  std::string reason;
  imaging::Dib dib;            // the rows, bottom-up as a decoder's DIB
  imaging::FrameInfo info;     // as the stream left it
  std::vector<uint32_t> bands;  // rows in each band, in order
};

Streamed Stream(imaging::StreamFunction stream, const std::vector<uint8_t>& bytes, int32_t frame = 0);

// Whether two DIBs hold the same picture: size, depth, colour table and every row's pixels (not the
// padding). Empty when they do, else what differs first.
std::string Difference(const imaging::Dib& a, const imaging::Dib& b);

// Expects both to have read the file, the stream in two bands or more, and the stream to hold the decoder's
// picture, resolution and frame count.
void ExpectStreamedAsDecoded(const Streamed& streamed, const readers_test::Decoded& decoded);

}  // namespace row_stream_test
