#include "render/image_source.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/mapped_file.h"
#include "winapi/gdi/gdi.h"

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
  Probe probe;  // reads the headers instead of decoding, for formats a printer may take as they are
};

// The detection order. The JPEG 2000 family decoder recognises JP2, JPC, PGX, PNM and Sun raster itself, so
// it appears once, under Jp2; the other family codes are mapped to it by EntryFor.
constexpr DecoderEntry kDetectionOrder[] = {
    {ImageFormat::Bmp, imaging::DecodeBmp, nullptr},
    {ImageFormat::Jpeg, imaging::DecodeJpeg, imaging::ProbeJpeg},
    {ImageFormat::Ico, imaging::DecodeIco, nullptr},
    {ImageFormat::Gif, imaging::DecodeGif, nullptr},
    {ImageFormat::Png, imaging::DecodePng, imaging::ProbePng},
    {ImageFormat::Tiff, imaging::DecodeTiff, imaging::ProbeTiff},
    {ImageFormat::Mng, imaging::DecodeMng, nullptr},
    {ImageFormat::Tga, imaging::DecodeTga, nullptr},
    {ImageFormat::Pcx, imaging::DecodePcx, nullptr},
    {ImageFormat::Wbmp, imaging::DecodeWbmp, nullptr},
    {ImageFormat::Wmf, imaging::DecodeMetafile, nullptr},
    {ImageFormat::Jp2, imaging::DecodeJpeg2000Family, nullptr},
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

// One decoder's attempt: the headers alone when the entry has a reader for them and the bytes stay mapped,
// else a decode. info is updated only on success.
std::shared_ptr<const imaging::EncodedFrame> Attempt(const DecoderEntry& entry,
                                                     const std::shared_ptr<const imaging::MappedFile>& file,
                                                     const uint8_t* data, size_t size, imaging::FileIndex& index,
                                                     imaging::FrameInfo& info) {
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
        auto frame = std::make_shared<const imaging::EncodedFrame>(file, std::move(facts), entry.decode, info);
        info = probed;
        return frame;
      }
      case imaging::ProbeResult::NeedsDecoding:
        break;
    }
  }
  imaging::Dib dib;
  if (!entry.decode(data, size, info, dib)) return nullptr;
  return std::make_shared<const imaging::EncodedFrame>(std::move(dib));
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
  bits.resize(static_cast<size_t>(total));
  std::memcpy(bits.data(), &info, sizeof info);
  size_t at = sizeof info;
  for (const imaging::FaxStrip& strip : fax.strips) {
    const auto count = static_cast<DWORD>(strip.size);
    std::memcpy(bits.data() + at, &count, sizeof count);
    at += sizeof count;
  }
  for (const imaging::FaxStrip& strip : fax.strips) {
    std::memcpy(bits.data() + at, frame.FileData() + strip.offset, static_cast<size_t>(strip.size));
    at += static_cast<size_t>(strip.size);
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
  }
  const bool loaded = Load(file_, file_->Data(), file_->Size(), format);
  // A page's headers lie all over a long file, and every page read in brings its neighbours with it; what a
  // load read need not stay resident while the rest of the file is printed (it is read again if needed).
  imaging::ForgetMappedPages(file_->Data(), file_->Size());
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
  if (const DecoderEntry* named = EntryFor(format)) loaded = Attempt(*named, file, data, size, fileIndex_, info);
  for (size_t i = 0; !loaded && i < std::size(kDetectionOrder); ++i) {
    info = info_;
    loaded = Attempt(kDetectionOrder[i], file, data, size, fileIndex_, info);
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
  return true;
}

bool ImageSource::StretchDraw(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                              DWORD rasterOperation) const {
  if (!frame_ || !dc) return false;
  SetStretchBltMode(dc, COLORONCOLOR);
  if (DrawEncoded(dc, left, top, width, height, rasterOperation)) return !CutShort();
  const imaging::Dib* pixels = frame_->Pixels();
  if (pixels == nullptr || CutShort()) return false;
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
  const bool printable =
      frame_->Encoding() == imaging::FrameEncoding::Pixels || TakenAsIs(dc) || frame_->Pixels() != nullptr;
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
