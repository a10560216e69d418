#pragma once
// The image source: reads one frame (page) of an image file into a device-independent bitmap, reports the
// frame's pixel size and resolution and the file's frame count, and stretch-draws the frame onto a device
// context. Page conversion loads a file once per page (SelectFrame, then LoadFile); page-count mode loads it
// once with ImageFormat::Unknown and asks FrameCount.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/dib.h"
#include "imaging/encoded_frame.h"
#include "imaging/mapped_file.h"
#include "platform_types/win_types.h"

namespace render {

// Format codes; 32-bit unsigned values that FormatFromExtension hands to LoadFile. 16 is not used.
enum class ImageFormat : uint32_t {
  Unknown = 0,  // no format named: LoadFile detects it from the content
  Bmp = 1,
  Gif = 2,
  Jpeg = 3,
  Png = 4,
  Ico = 5,
  Tiff = 6,
  Tga = 7,
  Pcx = 8,
  Wbmp = 9,
  Wmf = 10,  // placeable WMF and EMF
  Jp2 = 11,
  Jpc = 12,
  Pgx = 13,
  Pnm = 14,
  Ras = 15,
  Mng = 17,  // MNG and JNG
  Palette8 = 18,
  CameraRaw = 19,
};

// The extension of path's last component (after the last '/' or '\'), without its dot, with A-Z lowered and
// nothing else changed; empty when that component has no dot. At most 255 characters are kept.
std::string LowerExtension(std::string_view path);

// The format code for a lower-case extension without its dot; ImageFormat::Unknown when it is not listed.
ImageFormat FormatFromExtension(std::string_view extension);

// Every extension FormatFromExtension knows, each with its dot, separated by ", " (for telling the user).
std::string ConvertedExtensions();

class ImageSource {
 public:
  ImageSource() = default;

  // The 0-based frame the next LoadFile decodes.
  void SelectFrame(int32_t frame) { info_.selectedFrame = frame; }

  // Loads the selected frame of the file at path. A code naming a format is tried first; when it is
  // Unknown, not a listed code, or its decoder refuses the content, every decoder is tried in the detection
  // order. A whole JPEG or PNG without transparency, and a fax TIFF page, are described from their headers
  // (size, frame count, resolution, exactly as decoding would report them) and decoded only when their
  // pixels are asked for, so they load whatever their size. A PNG or TIFF frame beyond the size limit is read
  // through once, without keeping its rows, and then read a band at a time whenever it is drawn, so it loads
  // too (up to a larger limit); when it cannot be read so, the last decode error says why. True when a frame
  // was loaded (decoded, described from its headers, or read through): it replaces the loaded frame, and the
  // frame count and resolutions become what the decoder reported. False when the file cannot be opened, no
  // decoder accepts it, the
  // selected frame is outside the file's frames, or the frame exceeds the size limit; the source's state,
  // loaded frame included, is then unchanged. Loading frame 0 first clears the last decode error
  // (imaging::LastDecodeError), so after it the error is the reason this file's decoder gave, or empty.
  bool LoadFile(const char* path, ImageFormat format);

  // The same over bytes already in memory (data/size is a whole file), for callers without a file and for
  // fuzzing. Same results and state rules as LoadFile, but every frame is decoded at once (the source does
  // not keep the caller's bytes).
  bool LoadMemory(const uint8_t* data, size_t size, ImageFormat format);

  int32_t FrameCount() const { return info_.frameCount; }
  // Every frame of the file as the latest load found it: FrameCount, or more where FrameCount is cut to its
  // 16 bits (a TIFF of 70,000 pages counts 4,464) or the file promises a page that turns out unreadable.
  int64_t FramesInFile() const { return std::max<int64_t>(info_.frameCount, info_.framesInFile); }
  int32_t PixelWidth() const { return frame_ ? frame_->Width() : 0; }
  int32_t PixelHeight() const { return frame_ ? frame_->Height() : 0; }
  int32_t ResolutionX() const { return info_.dpiX; }  // dots per inch
  int32_t ResolutionY() const { return info_.dpiY; }

  // The loaded frame's pixels, or null before the first successful load. A frame loaded from a file is
  // decoded here, on the first call, when its headers alone described it; null also when that decoding
  // fails. Owned by the source; valid until the next successful load or the source's destruction.
  const imaging::Dib* Frame() const { return frame_ ? frame_->Pixels() : nullptr; }

  // The loaded frame with its encoded bytes, or null before the first successful load.
  std::shared_ptr<const imaging::EncodedFrame> Encoded() const { return frame_; }

  // Sets the DC's stretch mode to COLORONCOLOR (it stays so) and draws the whole frame, upright, into the
  // rectangle at (left, top) with extents width x height in device units, with the given raster operation.
  // A negative extent mirrors along that axis. A JPEG, PNG or fax page that the printer says it takes as it
  // is goes to it undecoded; every other frame, and one the printer refuses after all, is drawn from its
  // pixels. False, drawing nothing, when no frame is loaded, dc is null, or the frame's pixels were needed
  // and could not be decoded.
  bool StretchDraw(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height, DWORD rasterOperation) const;

  // Whether StretchDraw can draw the loaded frame on dc: the printer takes it as it is, or its pixels are
  // decoded (here, when they were not yet). Asked before a page is started, so that a frame whose pixels
  // cannot be decoded never becomes a blank page. False when no frame is loaded.
  bool PrintableOn(HDC dc) const;

 private:
  struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  bool Load(const std::shared_ptr<const imaging::MappedFile>& file, const uint8_t* data, size_t size,
            ImageFormat format);
  bool DrawEncoded(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height, DWORD rasterOperation) const;
  // True, with the reason kept as the last decode error, when the loaded frame's file was cut short under it.
  bool CutShort() const;
  // Whether dc's printer takes the loaded frame as it is; asked once per frame and device context.
  bool TakenAsIs(HDC dc) const;
  // A frame too large to hold decoded, its rows read a band at a time as the printer takes them.
  bool DrawStreamed(HDC dc, int32_t left, int32_t top, int32_t width, int32_t height, DWORD rasterOperation) const;

  imaging::FrameInfo info_;
  std::shared_ptr<const imaging::EncodedFrame> frame_;
  // Whether the loaded frame, beyond the size limit, can be streamed: all its rows were read through, at the
  // load or (once) here.
  bool StreamsWhole() const;
  mutable bool rowsChecked_ = false;  // the frame's rows were all read through
  // What TakenAsIs last answered for the loaded frame, and a fax page's bits as the printer gets them.
  mutable bool asked_ = false;
  mutable HDC askedDc_ = nullptr;
  mutable bool takenAsIs_ = false;
  mutable std::vector<uint8_t> faxBits_;
  // The file of the last load, kept mapped with what its headers told, so loading its next page neither maps
  // it again nor walks its directories from the start. Used only while the file is unchanged on disk.
  std::string filePath_;
  FileIdentity fileIdentity_;
  std::shared_ptr<const imaging::MappedFile> file_;
  uint64_t loadedSinceForgotten_ = 0;  // about the bytes of the file loads read since it was let go of
  imaging::FileIndex fileIndex_;
};

}  // namespace render
