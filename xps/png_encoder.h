#pragma once
// Lossless PNG encoding of a DIB for an image part. 1-bit DIBs become 1-bit PNGs, 4- and 8-bit DIBs grey
// PNGs when their palette is the matching grey ramp and palette PNGs otherwise, 24-bit DIBs RGB PNGs and 32-bit
// (blue, green, red, alpha) DIBs RGBA PNGs. Every
// PNG states 96 dots per inch (pHYs 3780 per metre), so a reader's idea of its size is its pixel size and
// the page markup alone decides where and how large it is drawn. Fast compression: pages are big and the
// package is written while printing. Equal DIBs give equal bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "imaging/pixel_memory.h"
#include "imaging/row_stream.h"
#include "xps/byte_sink.h"

namespace xps {

struct PngPiece;

// Checks that the DIB is one the encoder takes (BI_RGB, 1/4/8/24/32 bits, positive size, palette and bits of
// the sizes the header implies). Empty when it is; otherwise what is wrong.
std::string CheckDib(const imaging::Dib& dib);

// Encodes the DIB into the sink. False when the DIB is refused, the encoder fails or the sink refuses
// bytes; *error then says which (a sink failure leaves the sink's own reason with the sink).
bool EncodePng(const imaging::Dib& dib, ByteSink& sink, std::string* error);
// The same, the whole PNG made in `png` (replacing what it held), with `filtered` as working memory: a caller
// that encodes many images keeps both, so a page's buffers are not fresh memory each time.
bool EncodePng(const imaging::Dib& dib, imaging::UnzeroedBytes& png, imaging::UnzeroedBytes& filtered,
               std::string* error);

// The PNG of a frame too large to hold decoded, made from its rows as they come: the same pixels, header
// and filters as EncodePng gives the frame's DIB, compressed as one stream that is written out in image data
// chunks while the rows arrive. The filtered rows are compressed in pieces of about pieceBytes on worker
// threads, one per core, while the caller reads the next rows; a few pieces per worker are held, so memory
// stays a few megabytes whatever the frame's size. Start, Rows as often as needed, then Finish.
class PngRowEncoder final : public imaging::RowConsumer {
public:
  // pieceBytes 0 is the encoder's own size (a mebibyte); tests make it small to cut a small image into
  // many pieces.
  explicit PngRowEncoder(ByteSink& sink, size_t pieceBytes = 0);
  ~PngRowEncoder() override;
  PngRowEncoder(const PngRowEncoder&) = delete;
  PngRowEncoder& operator=(const PngRowEncoder&) = delete;

  bool Start(const imaging::RowFormat& format) override;
  bool Rows(const uint8_t* rows, size_t stride, uint32_t count) override;
  // Ends the image data and writes the closing chunk. False when a row is missing or anything failed.
  bool Finish();
  // What failed; empty while nothing has.
  const std::string& Error() const { return error_; }

private:
  struct State;
  // Hands the piece being filled to the workers, and writes those done.
  bool SubmitPiece();
  // Writes the pieces done, in order (with wait, all of them).
  bool WriteFinished(bool wait);
  bool WritePiece(PngPiece& piece);
  // Compressed bytes into image data chunks.
  bool WriteData(const uint8_t* data, size_t size);
  bool WriteChunk(const char* type, const uint8_t* body, size_t size);
  bool Fail(const char* what);

  ByteSink& sink_;
  size_t pieceBytes_;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace xps
