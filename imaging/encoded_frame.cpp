#include "imaging/encoded_frame.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/fax_check.h"
#include "imaging/pass_through.h"
#include "imaging/resolution.h"
#include "imaging/tiff_memory.h"

namespace imaging {

EncodedFrame::EncodedFrame(Dib pixels) : pixels_(std::make_unique<Dib>(std::move(pixels))), decodeTried_(true) {
  facts_.width = pixels_->Width();
  facts_.height = pixels_->Height();
}

EncodedFrame::EncodedFrame(std::shared_ptr<const MappedFile> file, FrameFacts facts, DecodeFunction decode,
                           FrameInfo decodeInfo, StreamFunction stream)
    : file_(std::move(file)), facts_(std::move(facts)), decode_(decode), stream_(stream), decodeInfo_(decodeInfo) {}

EncodedFrame::EncodedFrame(std::shared_ptr<const MappedFile> file, int32_t width, int32_t height, StreamFunction stream,
                           FrameInfo streamInfo)
    : file_(std::move(file)), stream_(stream), decodeInfo_(streamInfo), decodeTried_(true) {
  facts_.encoding = FrameEncoding::Rows;
  facts_.width = width;
  facts_.height = height;
}

namespace {

// Hands rows on, letting go of the file's pages now and then: a decoder reads the file from front to back,
// and what it has read need not stay resident while the rest of a huge frame is read.
class ForgettingConsumer final : public RowConsumer {
public:
  ForgettingConsumer(const MappedFile& file, RowConsumer& out) : file_(file), out_(out) {}
  ~ForgettingConsumer() override { ForgetMappedPages(file_.Data(), file_.Size()); }
  bool Start(const RowFormat& format) override { return out_.Start(format); }
  bool Rows(const uint8_t* rows, size_t stride, uint32_t count) override {
    sinceForgotten_ += stride * count;
    if (sinceForgotten_ >= kForgetStep) {
      ForgetMappedPages(file_.Data(), file_.Size());
      sinceForgotten_ = 0;
    }
    return out_.Rows(rows, stride, count);
  }

private:
  const MappedFile& file_;
  RowConsumer& out_;
  size_t sinceForgotten_ = 0;
};

}  // namespace

bool StreamMappedFrame(StreamFunction stream, const MappedFile& file, FrameInfo& info, RowConsumer& out,
                       std::string* reason) {
  ForgettingConsumer forgetting(file, out);
  return stream(file.Data(), file.Size(), info, forgetting, reason);
}

bool EncodedFrame::StreamRows(RowConsumer& out, std::string* reason) const {
  if (stream_ == nullptr || !file_) return false;
  FrameInfo info = decodeInfo_;
  return StreamMappedFrame(stream_, *file_, info, out, reason);
}

const Dib* EncodedFrame::Pixels() const {
  if (!decodeTried_) {
    decodeTried_ = true;
    std::unique_ptr<Dib> dib(new (std::nothrow) Dib);
    FrameInfo info = decodeInfo_;
    if (dib && decode_ != nullptr && file_ && decode_(file_->Data(), file_->Size(), info, *dib)) {
      pixels_ = std::move(dib);
    }
  }
  return pixels_.get();
}

ProbeResult ProbeJpeg(const uint8_t* data, size_t size, FileIndex&, FrameInfo& info, FrameFacts& facts) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    return ProbeResult::NotThisFormat;
  }
  PassThroughPlan plan;
  if (!PlanJpegPassThrough(data, size, plan)) return ProbeResult::NeedsDecoding;
  FrameInfo probed = info;
  if (!ReadJpegResolution(data, size, probed)) return ProbeResult::NeedsDecoding;
  facts = FrameFacts{FrameEncoding::Jpeg, plan.width, plan.height, {}};
  info = probed;
  return ProbeResult::Described;
}

ProbeResult ProbePng(const uint8_t* data, size_t size, FileIndex&, FrameInfo& info, FrameFacts& facts) {
  if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return ProbeResult::NotThisFormat;
  PassThroughPlan plan;
  PngLayout layout;
  // Data the decoder would refuse must meet it: only a PNG that inflates to its rows passes.
  if (!PlanPngPassThrough(data, size, plan, true, &layout) || !PngDataInflates(data, size, layout)) {
    return ProbeResult::NeedsDecoding;
  }
  uint32_t perUnitX = 0, perUnitY = 0;
  int unit = 0;
  if (layout.physChunk != 0) {
    const uint8_t* body = data + layout.physChunk + 8;
    perUnitX = (uint32_t{body[0]} << 24) | (uint32_t{body[1]} << 16) | (uint32_t{body[2]} << 8) | body[3];
    perUnitY = (uint32_t{body[4]} << 24) | (uint32_t{body[5]} << 16) | (uint32_t{body[6]} << 8) | body[7];
    unit = body[8];
  }
  ApplyPngResolution(perUnitX, perUnitY, unit, info.dpiX, info.dpiY);
  facts = FrameFacts{FrameEncoding::Png, plan.width, plan.height, {}};
  return ProbeResult::Described;
}

ProbeResult ProbeTiff(const uint8_t* data, size_t size, FileIndex& index, FrameInfo& info, FrameFacts& facts) {
  if (data == nullptr || !HasTiffSignature(data, size)) return ProbeResult::NotThisFormat;
  MemoryStream stream{data, size, 0};
  if (index.tiffPages < 0) {
    // A chain that ends as it should is counted as libtiff counts it, without libtiff walking it (a walk
    // that would keep the whole of a long file resident); anything odder is libtiff's to count too.
    bool complete = false, broken = false;
    index.tiffDirectories = ListTiffDirectories(data, size, &complete, &broken);
    index.tiffCount = static_cast<int64_t>(index.tiffDirectories.size());
    index.tiffPages = index.tiffCount;
    if (!complete) {
      TiffHandle counting = OpenMemoryTiff(stream);
      index.tiffCount = counting ? static_cast<int64_t>(TIFFNumberOfDirectories(counting.get())) : 0;
      index.tiffPages = std::max(index.tiffCount, index.tiffPages + (broken ? 1 : 0));
    }
  }
  // The decoder, should the page need it, opens it where it lies too.
  const int32_t frame = info.selectedFrame;
  if (frame >= 0 && static_cast<size_t>(frame) < index.tiffDirectories.size()) {
    info.tiff = FrameInfo::TiffPlace{index.tiffDirectories[static_cast<size_t>(frame)], index.tiffCount,
                                     index.tiffPages};
  }
  if (frame < 0 || frame >= index.tiffPages) return ProbeResult::NeedsDecoding;
  // Opened straight at the page's own directory when the chain is known, so a long file is read page by page
  // without walking it from the start each time.
  const bool listed = static_cast<size_t>(frame) < index.tiffDirectories.size();
  if (listed) stream.firstDirectory = index.tiffDirectories[static_cast<size_t>(frame)];
  TiffHandle handle = OpenMemoryTiff(stream);
  if (!handle) return ProbeResult::NeedsDecoding;
  TIFF* tif = handle.get();
  if (!listed && frame != 0 && TIFFSetDirectory(tif, static_cast<tdir_t>(frame)) == 0) return ProbeResult::NeedsDecoding;
  FrameFacts probed;
  if (!ReadFaxPage(tif, data, size, probed.fax)) return ProbeResult::NeedsDecoding;
  // A fax page is most likely followed by more: their data are checked on the spare cores meanwhile.
  if (listed && index.tiffDirectories.size() > static_cast<size_t>(frame) + 1) {
    if (!index.faxChecksAhead || !index.faxChecksAhead->Reads(data, size)) {
      index.faxChecksAhead = std::make_unique<FaxChecksAhead>(data, size);
    }
    const size_t last = std::min(index.tiffDirectories.size() - 1, static_cast<size_t>(frame) + FaxChecksAheadDepth());
    for (size_t ahead = static_cast<size_t>(frame) + 1; ahead <= last; ++ahead) {
      index.faxChecksAhead->Queue(static_cast<int64_t>(ahead), index.tiffDirectories[ahead]);
    }
  }
  FaxCodingFacts coding;
  coding.compression = probed.fax.compression;
  coding.t4Options = probed.fax.t4Options;
  coding.t6Options = probed.fax.t6Options;
  coding.photometric = probed.fax.photometric;
  coding.rowsPerStrip = probed.fax.rowsPerStrip;
  coding.width = probed.fax.width;
  coding.height = probed.fax.height;
  coding.strips = probed.fax.strips.size();
  for (const FaxStrip& strip : probed.fax.strips) coding.bytes += strip.size;
  if (!FaxCodingPassesThrough(coding)) return ProbeResult::NeedsDecoding;
  const bool decodes = index.faxChecksAhead && index.faxChecksAhead->Reads(data, size)
                           ? index.faxChecksAhead->Decodes(frame, probed.fax)
                           : FaxDataDecodes(probed.fax, data);
  if (!decodes) return ProbeResult::NeedsDecoding;
  probed.encoding = FrameEncoding::CcittFax;
  probed.width = static_cast<int32_t>(probed.fax.width);
  probed.height = static_cast<int32_t>(probed.fax.height);
  if (probed.width <= 0 || probed.height <= 0) return ProbeResult::NeedsDecoding;
  // The page count has always been a 16-bit value; every page is still there to be read.
  info.frameCount = static_cast<uint16_t>(index.tiffCount);
  info.framesInFile = index.tiffPages;
  ApplyTiffResolution(tif, info);
  facts = std::move(probed);
  return ProbeResult::Described;
}

}  // namespace imaging
