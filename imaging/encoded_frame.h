#pragma once
// One frame of an image file as the file holds it: its encoded bytes (a span of the mapped file, or for a
// fax TIFF page the strips of that page) beside what the headers say, decoded into a DIB only when someone
// asks for pixels, and then only once. A printer driver that takes JPEG, PNG or CCITT data as it is draws the
// frame without its pixels ever being decoded; everyone else gets the DIB every decoder produces.
//
// A frame is immutable once made (the one decoded DIB is made on first use) and keeps the file's mapping
// alive, so a frame drawn again - on the next page, or by a second user - is the same object and the same
// bytes. Not safe for use from two threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/dib.h"
#include "imaging/fax_checks_ahead.h"
#include "imaging/fax_page.h"
#include "imaging/mapped_file.h"
#include "imaging/row_stream.h"

namespace imaging {

// What the bytes of a frame are, when they can be handed on without decoding.
enum class FrameEncoding {
  Pixels,    // only the decoded DIB is offered
  Jpeg,      // the whole file is one JPEG
  Png,       // the whole file is one PNG without transparency
  CcittFax,  // the frame is a bilevel TIFF page of CCITT strips
  Rows,      // too large to hold decoded: its rows are streamed, a band at a time, each time they are drawn
};

using DecodeFunction = bool (*)(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);

// What a header reader found about a frame it could describe without decoding.
struct FrameFacts {
  FrameEncoding encoding = FrameEncoding::Pixels;
  int32_t width = 0;
  int32_t height = 0;
  FaxPage fax;  // for CcittFax
};

class EncodedFrame {
public:
  // A frame decoded already (formats read only by decoding, and data that a header reader would not vouch for).
  explicit EncodedFrame(Dib pixels);
  // A frame described by its headers. decode, given decodeInfo (the state before the load, with the frame
  // selected), makes its pixels when they are first asked for; stream, when given, reads its rows instead
  // where they are too many to hold.
  EncodedFrame(std::shared_ptr<const MappedFile> file, FrameFacts facts, DecodeFunction decode, FrameInfo decodeInfo,
               StreamFunction stream = nullptr);
  // A frame too large to hold decoded, whose rows `stream` (given streamInfo) reads each time they are asked for.
  EncodedFrame(std::shared_ptr<const MappedFile> file, int32_t width, int32_t height, StreamFunction stream,
               FrameInfo streamInfo);

  FrameEncoding Encoding() const { return facts_.encoding; }
  int32_t Width() const { return facts_.width; }
  int32_t Height() const { return facts_.height; }
  // The whole file (JPEG, PNG) or the file the fax strips lie in; null for a frame decoded from memory.
  const uint8_t* FileData() const { return file_ ? file_->Data() : nullptr; }
  size_t FileSize() const { return file_ ? file_->Size() : 0; }
  const FaxPage& Fax() const { return facts_.fax; }
  // True when the file was cut short under the frame after it was mapped: its bytes may be wrong.
  bool FileCut() const { return file_ && file_->Cut(); }

  // The decoded frame, decoded on the first call. Null when the decoder refuses the data (a file damaged
  // past its headers, or a frame beyond the size limit that only passes through).
  const Dib* Pixels() const;

  // Reads the frame's rows into `out`, a band at a time. False (with *reason when the decoder gave one) when
  // they cannot all be read, or the frame has no reader of rows.
  bool StreamRows(RowConsumer& out, std::string* reason) const;
  bool CanStream() const { return stream_ != nullptr && file_ != nullptr; }

private:
  std::shared_ptr<const MappedFile> file_;
  FrameFacts facts_;
  DecodeFunction decode_ = nullptr;
  StreamFunction stream_ = nullptr;
  FrameInfo decodeInfo_;
  mutable std::unique_ptr<Dib> pixels_;
  mutable bool decodeTried_ = false;
};

// Streams a frame of a mapped file as `stream` does, letting go of the file's pages as the rows go by, so a
// huge frame's file never becomes resident all at once.
bool StreamMappedFrame(StreamFunction stream, const MappedFile& file, FrameInfo& info, RowConsumer& out,
                       std::string* reason);

// How a header reader answers for one file.
enum class ProbeResult {
  NotThisFormat,  // the signature is not this format's: its decoder would refuse the file too
  Described,      // facts filled in and info updated as the decoder would update it
  NeedsDecoding,  // this format, but only its decoder can tell (damaged, unusual, or with transparency)
};

// What the header readers keep about a file between loads of its frames. It refers to the file's bytes,
// so it goes when they go.
struct FileIndex {
  // The pages of a TIFF, -1 until counted: every listed directory, and a directory the chain points to that
  // cannot be read is a page too (one that fails to load, so its loss is told), or libtiff's count where
  // that is higher. Not cut to 16 bits: that is the frame count's business.
  int64_t tiffPages = -1;
  int64_t tiffCount = 0;                  // the directories as libtiff counts them
  std::vector<uint64_t> tiffDirectories;  // offsets of the image directories that could be listed, in order
  // The next fax pages' data, checked while this one is printed; made at the first fax page of a long file.
  std::unique_ptr<FaxChecksAhead> faxChecksAhead;
};

// Header readers: each fills facts and updates info (frame count, resolutions) exactly as its decoder would,
// without decoding. A frame is described only when it may pass through as it is (imaging/pass_through.h), or
// (ProbeGif) when it is to be read a band at a time,
// so that what the image source offers undecoded is what a printer driver takes, and only when its decoder
// would accept it too: a PNG's data must inflate to its rows, and a TIFF frame must be a fax page (see
// ReadFaxPage) whose strips decode. Everything else needs decoding.
ProbeResult ProbeJpeg(const uint8_t* data, size_t size, FileIndex& index, FrameInfo& info, FrameFacts& facts);
ProbeResult ProbePng(const uint8_t* data, size_t size, FileIndex& index, FrameInfo& info, FrameFacts& facts);
ProbeResult ProbeTiff(const uint8_t* data, size_t size, FileIndex& index, FrameInfo& info, FrameFacts& facts);

// Largest GIF screen composited whole, in bytes of its DIB.
constexpr uint64_t kMaxWholeGifBytes = uint64_t{32} << 20;
// A GIF frame whose screen is larger is described as Rows, from its records, once every image drawn on it has
// been found to decode (so it prints); its frame count then comes without any screen being built. Smaller
// frames, and anything unusual, need decoding.
ProbeResult ProbeGif(const uint8_t* data, size_t size, FileIndex& index, FrameInfo& info, FrameFacts& facts);

// The resolution a JPEG's headers give, by the EXIF block when it has one, else by the JFIF density; the
// same values its decoder reports. False when libjpeg cannot read the header.
bool ReadJpegResolution(const uint8_t* data, size_t size, FrameInfo& info);

}  // namespace imaging
