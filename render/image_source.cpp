#include "render/image_source.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/mapped_file.h"
#include "winapi/gdi/gdi.h"

namespace render {

namespace {

using Decoder = bool (*)(const uint8_t* data, size_t size, imaging::FrameInfo& info, imaging::Dib& out);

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
};

// The detection order. The JPEG 2000 family decoder recognises JP2, JPC, PGX, PNM and Sun raster itself, so
// it appears once, under Jp2; the other family codes are mapped to it by DecoderFor.
constexpr DecoderEntry kDetectionOrder[] = {
    {ImageFormat::Bmp, imaging::DecodeBmp},
    {ImageFormat::Jpeg, imaging::DecodeJpeg},
    {ImageFormat::Ico, imaging::DecodeIco},
    {ImageFormat::Gif, imaging::DecodeGif},
    {ImageFormat::Png, imaging::DecodePng},
    {ImageFormat::Tiff, imaging::DecodeTiff},
    {ImageFormat::Mng, imaging::DecodeMng},
    {ImageFormat::Tga, imaging::DecodeTga},
    {ImageFormat::Pcx, imaging::DecodePcx},
    {ImageFormat::Wbmp, imaging::DecodeWbmp},
    {ImageFormat::Wmf, imaging::DecodeMetafile},
    {ImageFormat::Jp2, imaging::DecodeJpeg2000Family},
    {ImageFormat::Palette8, imaging::DecodePalette8},
    {ImageFormat::CameraRaw, imaging::DecodeCameraRaw},
};

// The decoder of a listed code, or null for Unknown, 16 and anything outside the table.
Decoder DecoderFor(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jp2:
    case ImageFormat::Jpc:
    case ImageFormat::Pgx:
    case ImageFormat::Pnm:
    case ImageFormat::Ras:
      return imaging::DecodeJpeg2000Family;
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
      for (const DecoderEntry& entry : kDetectionOrder) {
        if (entry.format == format) return entry.decode;
      }
      return nullptr;
  }
  return nullptr;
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

bool ImageSource::LoadFile(const char* path, ImageFormat format) {
  imaging::MappedFile file;
  if (!file.Open(path)) return false;
  return LoadMemory(file.Data(), file.Size(), format);
}

bool ImageSource::LoadMemory(const uint8_t* data, size_t size, ImageFormat format) {
  std::unique_ptr<imaging::Dib> decoded(new (std::nothrow) imaging::Dib);
  if (!decoded || data == nullptr) return false;
  // Every attempt starts from the state held before the call; a decoder overwrites only what its file
  // supplies.
  imaging::FrameInfo info = info_;
  bool ok = false;
  if (Decoder named = DecoderFor(format)) ok = named(data, size, info, *decoded);
  for (size_t i = 0; !ok && i < std::size(kDetectionOrder); ++i) {
    info = info_;
    ok = kDetectionOrder[i].decode(data, size, info, *decoded);
  }
  if (!ok) return false;
  info_ = info;
  frame_ = std::move(decoded);
  return true;
}

bool ImageSource::StretchDraw(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                              DWORD rasterOperation) const {
  if (!frame_ || !dc) return false;
  SetStretchBltMode(dc, COLORONCOLOR);
  // The DIB's header and colour table lie in separate members; StretchDIBits wants them as one BITMAPINFO.
  const imaging::Dib& dib = *frame_;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + dib.palette.size() * sizeof(RGBQUAD));
  std::memcpy(info.data(), &dib.header, sizeof(BITMAPINFOHEADER));
  if (!dib.palette.empty())
    std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), dib.palette.data(), dib.palette.size() * sizeof(RGBQUAD));
  StretchDIBits(dc, left, top, width, height, 0, 0, dib.Width(), dib.Height(), dib.bits.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, rasterOperation);
  return true;
}

}  // namespace render
