#include "render/image_source.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/mapped_file.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/print_driver.h"

namespace render {

namespace {

using Decoder = imaging::DecodeFunction;

// Why a page of a file that another program cut short while it was read is not printed.
constexpr const char* kCutShort = "the file was cut short while it was being read";
using Probe = imaging::ProbeResult (*)(const uint8_t* data, size_t size, imaging::FileIndex& index,
                                       imaging::FrameInfo& info, imaging::FrameFacts& facts);

struct ExtensionEntry {
  const char* extension;
  ImageFormat format;
};

// Tested in this order; j2k goes with jp2, not with jpc.
constexpr ExtensionEntry kExtensions[] = {
    {"bmp", ImageFormat::Bmp},  {"jpg", ImageFormat::Jpeg},  {"jpeg", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
    {"png", ImageFormat::Png},  {"mng", ImageFormat::Mng},   {"jng", ImageFormat::Mng},   {"ico", ImageFormat::Ico},
    {"tiff", ImageFormat::Tiff}, {"tif", ImageFormat::Tiff}, {"tga", ImageFormat::Tga},   {"pcx", ImageFormat::Pcx},
    {"wbmp", ImageFormat::Wbmp}, {"wmf", ImageFormat::Wmf},  {"emf", ImageFormat::Wmf},   {"jp2", ImageFormat::Jp2},
    {"j2k", ImageFormat::Jp2},  {"jpc", ImageFormat::Jpc},   {"j2c", ImageFormat::Jpc},   {"pgx", ImageFormat::Pgx},
    {"ras", ImageFormat::Ras},  {"pnm", ImageFormat::Pnm},   {"pgm", ImageFormat::Pnm},   {"ppm", ImageFormat::Pnm},
};

struct DecoderEntry {
  ImageFormat format;
  Decoder decode;
  Probe probe;  // reads the headers instead of decoding: formats a printer may take as they are, vast GIF screens
  imaging::StreamFunction stream = nullptr;  // reads a frame beyond the size limit a band at a time
};

// The detection order. The JPEG 2000 family decoder recognises JP2, JPC, PGX, PNM and Sun raster itself, so
// it appears once, under Jp2; the other family codes are mapped to it by EntryFor.
constexpr DecoderEntry kDetectionOrder[] = {
    {ImageFormat::Bmp, imaging::DecodeBmp, nullptr, imaging::StreamBmp},
    {ImageFormat::Jpeg, imaging::DecodeJpeg, imaging::ProbeJpeg, imaging::StreamJpeg},
    {ImageFormat::Ico, imaging::DecodeIco, nullptr},
    {ImageFormat::Gif, imaging::DecodeGif, imaging::ProbeGif, imaging::StreamGif},
    {ImageFormat::Png, imaging::DecodePng, imaging::ProbePng, imaging::StreamPng},
    {ImageFormat::Tiff, imaging::DecodeTiff, imaging::ProbeTiff, imaging::StreamTiff},
    {ImageFormat::Mng, imaging::DecodeMng, nullptr},
    {ImageFormat::Tga, imaging::DecodeTga, nullptr, imaging::StreamTga},
    {ImageFormat::Pcx, imaging::DecodePcx, nullptr, imaging::StreamPcx},
    {ImageFormat::Wbmp, imaging::DecodeWbmp, nullptr},
    {ImageFormat::Wmf, imaging::DecodeMetafile, nullptr},
    {ImageFormat::Jp2, imaging::DecodeJpeg2000Family, nullptr, imaging::StreamJpeg2000Family},
    {ImageFormat::Palette8, imaging::DecodePalette8, nullptr},
    {ImageFormat::CameraRaw, imaging::DecodeCameraRaw, nullptr},
};

// The entry of a listed code, or null for Unknown, 16 and anything outside the table.
const DecoderEntry* EntryFor(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jp2:
    case ImageFormat::Jpc:
    case ImageFormat::Pgx:
    case ImageFormat::Pnm:
    case ImageFormat::Ras:
      format = ImageFormat::Jp2;
      break;
    case ImageFormat::Unknown:
      return nullptr;
    case ImageFormat::Bmp:
    case ImageFormat::Gif:
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
    case ImageFormat::Ico:
    case ImageFormat::Tiff:
    case ImageFormat::Tga:
    case ImageFormat::Pcx:
    case ImageFormat::Wbmp:
    case ImageFormat::Wmf:
    case ImageFormat::Mng:
    case ImageFormat::Palette8:
    case ImageFormat::CameraRaw:
      break;
  }
  for (const DecoderEntry& entry : kDetectionOrder) {
    if (entry.format == format) return &entry;
  }
  return nullptr;
}

// Reads a frame through once without keeping its rows, and keeps what it learnt of it: whether it is one only a
// stream can read (beyond the size limit: a frame within it that would not decode is damaged) and whether all
// its rows are there, so a frame that loads is a frame that prints.
class FrameCheck final : public imaging::RowConsumer {
public:
  bool Start(const imaging::RowFormat& format) override {
    format_ = format;
    withinLimit_ = imaging::CheckFrameSize(format.width, format.height, format.bitCount);
    return !withinLimit_;
  }
  bool Rows(const uint8_t*, size_t, uint32_t) override { return true; }
  const imaging::RowFormat& Format() const { return format_; }
  bool WithinLimit() const { return withinLimit_; }

private:
  imaging::RowFormat format_;
  bool withinLimit_ = false;
};

// Whether a frame its headers described may be too large to decode whole at any depth it could have.
bool MayExceedTheSizeLimit(const imaging::FrameFacts& facts) {
  return static_cast<uint64_t>(facts.width) * static_cast<uint64_t>(facts.height) * 3 > imaging::kMaxFrameBytes;
}

// A frame beyond the size limit, as a frame whose rows are read a band at a time whenever it is drawn. Null
// when the decoder cannot stream it; the reason is then the last decode error, for the user.
std::shared_ptr<const imaging::EncodedFrame> AttemptStream(imaging::StreamFunction stream,
                                                           const std::shared_ptr<const imaging::MappedFile>& file,
                                                           imaging::FrameInfo& info) {
  FrameCheck check;
  imaging::FrameInfo streamed = info;
  std::string reason;
  if (!imaging::StreamMappedFrame(stream, *file, streamed, check, &reason)) {
    // A frame within the limit that failed to decode keeps its decoder's reason; one beyond it tells its size
    // and the limit, then why it could not be read a band at a time either.
    const imaging::RowFormat& format = check.Format();
    if (!reason.empty() && format.width > 0 && !check.WithinLimit()) {
      reason = imaging::FrameSizeReason(format.width, format.height, format.bitCount, imaging::kMaxFrameBytes) +
               ", and " + reason;
    }
    if (!reason.empty() && !check.WithinLimit()) imaging::SetLastDecodeError(reason);
    return nullptr;
  }
  auto frame = std::make_shared<const imaging::EncodedFrame>(file, check.Format().width, check.Format().height,
                                                             stream, info);
  info = streamed;
  return frame;
}

// One decoder's attempt: the headers alone when the entry has a reader for them and the bytes stay mapped,
// else a decode. info is updated only on success.
std::shared_ptr<const imaging::EncodedFrame> Attempt(const DecoderEntry& entry,
                                                     const std::shared_ptr<const imaging::MappedFile>& file,
                                                     const uint8_t* data, size_t size, imaging::FileIndex& index,
                                                     imaging::FrameInfo& info, bool& rowsChecked) {
  rowsChecked = false;
  // What a header reader learnt about where the page lies goes to the decoder, for this attempt only.
  info.framesInFile = 0;
  info.tiff = imaging::FrameInfo::TiffPlace{};
  if (file && entry.probe != nullptr) {
    imaging::FrameFacts facts;
    imaging::FrameInfo probed = info;
    const imaging::ProbeResult probe = entry.probe(data, size, index, probed, facts);
    info.tiff = probed.tiff;
    switch (probe) {
      case imaging::ProbeResult::NotThisFormat:
        return nullptr;
      case imaging::ProbeResult::Described: {
        if (facts.encoding == imaging::FrameEncoding::Rows) {
          // Its reader found every row there already; it is drawn a band at a time.
          auto frame = std::make_shared<const imaging::EncodedFrame>(file, facts.width, facts.height, entry.stream, info);
          info = probed;
          return frame;
        }
        // A JPEG passes as it is on its headers alone, whatever its size, as it always has: reading a camera's
        // vast picture through first would cost a whole decode that passing it through saves. A PNG's header
        // reader has inflated every row already, as it does for a PNG of any size; a second read through
        // libpng would double the cost of a huge one and learn nothing more.
        const bool readThrough = facts.encoding != imaging::FrameEncoding::Jpeg && facts.encoding != imaging::FrameEncoding::Png;
        if (entry.stream != nullptr && MayExceedTheSizeLimit(facts) && readThrough) {
          // Such a frame prints as it is or streamed, never decoded whole; its headers are not enough to vouch
          // for the data behind them, so it is read through once. One that cannot be streamed at all (the
          // reason says so) may still pass as it is; one whose data are damaged loads as nothing.
          FrameCheck check;
          imaging::FrameInfo scratch = info;
          std::string reason;
          rowsChecked = imaging::StreamMappedFrame(entry.stream, *file, scratch, check, &reason);
          if (!rowsChecked && !check.WithinLimit() && reason.empty()) return nullptr;
        }
        auto frame =
            std::make_shared<const imaging::EncodedFrame>(file, std::move(facts), entry.decode, info, entry.stream);
        info = probed;
        return frame;
      }
      case imaging::ProbeResult::NeedsDecoding:
        break;
    }
  }
  imaging::Dib dib;
  if (entry.decode(data, size, info, dib)) return std::make_shared<const imaging::EncodedFrame>(std::move(dib));
  if (file && entry.stream != nullptr) {
    rowsChecked = true;
    return AttemptStream(entry.stream, file, info);
  }
  return nullptr;
}

// About the bytes of its file that loading a frame read: a fax page's strips and its share of the headers;
// for any other frame the whole file, as a decoder may have read any of it.
uint64_t BytesLoaded(const imaging::EncodedFrame& frame, uint64_t fileSize, int64_t frames) {
  if (frame.Encoding() != imaging::FrameEncoding::CcittFax) return fileSize;
  uint64_t bytes = fileSize / static_cast<uint64_t>(std::max<int64_t>(1, frames));
  for (const imaging::FaxStrip& strip : frame.Fax().strips) bytes += strip.size;
  return bytes;
}

// The bits StretchDIBits takes for a fax page: the coding, the strip sizes, then the strips.
std::vector<uint8_t> FaxBits(const imaging::EncodedFrame& frame) {
  const imaging::FaxPage& fax = frame.Fax();
  CCITTFAXINFO info{};
  info.cbSize = sizeof info;
  info.dwCompression = fax.compression;
  info.dwT4Options = fax.t4Options;
  info.dwT6Options = fax.t6Options;
  info.dwPhotometric = fax.photometric;
  info.dwRowsPerStrip = fax.rowsPerStrip;
  info.cStrips = static_cast<DWORD>(fax.strips.size());
  uint64_t total = sizeof info + sizeof(DWORD) * fax.strips.size();
  for (const imaging::FaxStrip& strip : fax.strips) total += strip.size;
  std::vector<uint8_t> bits;
  if (total > INT32_MAX) return bits;
  // Appended rather than zeroed and then copied over: the strips are most of a page's bytes.
  bits.reserve(static_cast<size_t>(total));
  const auto append = [&bits](const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bits.insert(bits.end(), bytes, bytes + size);
  };
  append(&info, sizeof info);
  for (const imaging::FaxStrip& strip : fax.strips) {
    const auto count = static_cast<DWORD>(strip.size);
    append(&count, sizeof count);
  }
  for (const imaging::FaxStrip& strip : fax.strips) {
    append(frame.FileData() + strip.offset, static_cast<size_t>(strip.size));
  }
  return bits;
}

// A frame's bits as StretchDIBits and the CHECK...FORMAT escapes take them; check is 0 for a frame offered
// only as pixels. A fax page's bits are made into faxBits.
struct EncodedBits {
  DWORD compression = BI_RGB;
  int check = 0;
  const uint8_t* bits = nullptr;
  size_t size = 0;
};

EncodedBits BitsOf(const imaging::EncodedFrame& frame, std::vector<uint8_t>& faxBits) {
  EncodedBits encoded;
  encoded.bits = frame.FileData();
  encoded.size = frame.FileSize();
  switch (frame.Encoding()) {
    case imaging::FrameEncoding::Pixels:
    case imaging::FrameEncoding::Rows:
      return EncodedBits{};
    case imaging::FrameEncoding::Jpeg:
      encoded.compression = BI_JPEG;
      encoded.check = CHECKJPEGFORMAT;
      break;
    case imaging::FrameEncoding::Png:
      encoded.compression = BI_PNG;
      encoded.check = CHECKPNGFORMAT;
      break;
    case imaging::FrameEncoding::CcittFax:
      encoded.compression = BI_CCITTFAX;
      encoded.check = CHECKCCITTFAXFORMAT;
      if (faxBits.empty()) faxBits = FaxBits(frame);
      encoded.bits = faxBits.data();
      encoded.size = faxBits.size();
      break;
  }
  if (encoded.bits == nullptr) encoded.size = 0;
  return encoded;
}

}  // namespace

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1, 255));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

ImageFormat FormatFromExtension(std::string_view extension) {
  for (const ExtensionEntry& entry : kExtensions) {
    if (extension == entry.extension) return entry.format;
  }
  return ImageFormat::Unknown;
}

std::string ConvertedExtensions() {
  std::string list;
  for (const ExtensionEntry& entry : kExtensions) {
    if (!list.empty()) list += ", ";
    list += '.';
    list += entry.extension;
  }
  return list;
}

bool ImageSource::LoadFile(const char* path, ImageFormat format) {
  // A file's first frame starts its decode reasons afresh, so a reason an earlier file left is never told as
  // this one's.
  if (info_.selectedFrame == 0) imaging::SetLastDecodeError({});
  struct stat status;
  if (path == nullptr || stat(path, &status) != 0) return false;
  const FileIdentity identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                              static_cast<uint64_t>(status.st_size),
                              int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
  if (!file_ || filePath_ != path || !(fileIdentity_ == identity) || file_->Cut()) {
    auto file = std::make_shared<imaging::MappedFile>();
    if (!file->Open(path)) return false;
    fileIndex_ = imaging::FileIndex{};  // it refers to the old file's bytes
    file_ = std::move(file);
    filePath_ = path;
    fileIdentity_ = identity;
    loadedSinceForgotten_ = 0;
  }
  const bool loaded = Load(file_, file_->Data(), file_->Size(), format);
  // A page's headers lie all over a long file, and every page read in brings its neighbours with it; what
  // loads read need not stay resident while the rest of the file is printed (it is read again if needed).
  // The file is let go of once the loads since the last time have read about a forgetting step's worth:
  // letting go after every fax page of a book would walk the whole mapping and read its bytes in again each
  // time.
  loadedSinceForgotten_ += loaded ? BytesLoaded(*frame_, file_->Size(), FramesInFile()) : file_->Size();
  if (loadedSinceForgotten_ >= imaging::kForgetStep) {
    imaging::ForgetMappedPages(file_->Data(), file_->Size());
    loadedSinceForgotten_ = 0;
  }
  return loaded;
}

bool ImageSource::LoadMemory(const uint8_t* data, size_t size, ImageFormat format) {
  imaging::FileIndex index;
  std::swap(index, fileIndex_);
  const bool loaded = Load(nullptr, data, size, format);
  std::swap(index, fileIndex_);
  return loaded;
}

bool ImageSource::Load(const std::shared_ptr<const imaging::MappedFile>& file, const uint8_t* data, size_t size,
                       ImageFormat format) {
  if (data == nullptr) return false;
  // Every attempt starts from the state held before the call; a decoder overwrites only what its file
  // supplies.
  imaging::FrameInfo info = info_;
  std::shared_ptr<const imaging::EncodedFrame> loaded;
  bool rowsChecked = false;
  if (const DecoderEntry* named = EntryFor(format)) {
    loaded = Attempt(*named, file, data, size, fileIndex_, info, rowsChecked);
  }
  for (size_t i = 0; !loaded && i < std::size(kDetectionOrder); ++i) {
    info = info_;
    loaded = Attempt(kDetectionOrder[i], file, data, size, fileIndex_, info, rowsChecked);
  }
  if (!loaded) return false;
  if (file && file->Cut()) {
    imaging::SetLastDecodeError(kCutShort);
    return false;
  }
  info_ = info;
  info_.tiff = imaging::FrameInfo::TiffPlace{};
  frame_ = std::move(loaded);
  asked_ = false;
  faxBits_.clear();
  faxBits_.shrink_to_fit();
  rowsChecked_ = rowsChecked;
  return true;
}

bool ImageSource::StretchDraw(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                              DWORD rasterOperation) const {
  if (!frame_ || !dc) return false;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (frame_->Encoding() == imaging::FrameEncoding::Rows) {
    return DrawStreamed(dc, left, top, width, height, rasterOperation) && !CutShort();
  }
  if (DrawEncoded(dc, left, top, width, height, rasterOperation)) return !CutShort();
  const imaging::Dib* pixels = frame_->Pixels();
  if (CutShort()) return false;
  if (pixels == nullptr) {
    // A frame its headers described that the printer would not take as it is, and too large to decode whole
    // (a PNG with a colour profile, say): read through once to be sure every row is there, then streamed.
    if (!StreamsWhole()) return false;
    return DrawStreamed(dc, left, top, width, height, rasterOperation);
  }
  // The DIB's header and colour table lie in separate members; StretchDIBits wants them as one BITMAPINFO.
  const imaging::Dib& dib = *pixels;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + dib.palette.size() * sizeof(RGBQUAD));
  std::memcpy(info.data(), &dib.header, sizeof(BITMAPINFOHEADER));
  if (!dib.palette.empty())
    std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), dib.palette.data(), dib.palette.size() * sizeof(RGBQUAD));
  StretchDIBits(dc, left, top, width, height, 0, 0, dib.Width(), dib.Height(), dib.bits.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, rasterOperation);
  return true;
}

bool ImageSource::CutShort() const {
  if (!frame_ || !frame_->FileCut()) return false;
  imaging::SetLastDecodeError(kCutShort);
  return true;
}

bool ImageSource::PrintableOn(HDC dc) const {
  if (!frame_) return false;
  const bool printable = frame_->Encoding() == imaging::FrameEncoding::Pixels ||
                         frame_->Encoding() == imaging::FrameEncoding::Rows || TakenAsIs(dc) ||
                         frame_->Pixels() != nullptr || StreamsWhole();
  return printable && !CutShort();
}

bool ImageSource::TakenAsIs(HDC dc) const {
  if (asked_ && askedDc_ == dc) return takenAsIs_;
  asked_ = true;
  askedDc_ = dc;
  takenAsIs_ = false;
  const EncodedBits encoded = BitsOf(*frame_, faxBits_);
  if (encoded.check == 0 || encoded.size == 0 || encoded.size > INT32_MAX) return false;
  int query = encoded.check;
  if (Escape(dc, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), nullptr) <= 0) return false;
  DWORD takes = 0;
  takenAsIs_ = Escape(dc, encoded.check, static_cast<int>(encoded.size), reinterpret_cast<LPCSTR>(encoded.bits),
                      &takes) > 0 &&
               takes == 1;
  return takenAsIs_;
}

bool ImageSource::StreamsWhole() const {
  if (rowsChecked_) return true;
  if (!frame_->CanStream()) return false;
  FrameCheck check;
  std::string reason;
  rowsChecked_ = frame_->StreamRows(check, &reason) && !check.WithinLimit();
  if (!rowsChecked_ && !reason.empty()) imaging::SetLastDecodeError(reason);
  return rowsChecked_;
}

bool ImageSource::DrawStreamed(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                               DWORD rasterOperation) const {
  gdi::StreamedImage image;
  image.width = frame_->Width();
  image.height = frame_->Height();
  const imaging::EncodedFrame& frame = *frame_;
  image.stream = [&frame](imaging::RowConsumer& out, std::string* reason) { return frame.StreamRows(out, reason); };
  return StretchDIBStream(dc, left, top, width, height, image, rasterOperation) != GDI_ERROR;
}

bool ImageSource::DrawEncoded(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                              DWORD rasterOperation) const {
  if (!TakenAsIs(dc)) return false;
  const EncodedBits encoded = BitsOf(*frame_, faxBits_);
  const DWORD compression = encoded.compression;
  const uint8_t* bits = encoded.bits;
  const size_t size = encoded.size;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = frame_->Width();
  info.bmiHeader.biHeight = frame_->Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 0;
  info.bmiHeader.biCompression = compression;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(size);
  return StretchDIBits(dc, left, top, width, height, 0, 0, frame_->Width(), frame_->Height(), bits, &info,
                       DIB_RGB_COLORS, rasterOperation) != GDI_ERROR;
}

}  // namespace render
