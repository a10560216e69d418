#pragma once
// One decoder per image format. Every decoder has the same contract:
//
//   bool DecodeX(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
//
// data/size is the whole file (memory-mapped by the caller). The decoder decodes frame info.selectedFrame and
// returns true with the frame in `out` (1, 4, 8 or 24 bits per pixel, bottom-up, BI_RGB), or returns false and
// leaves both `info` and `out` untouched. On success it overwrites only what its file supplies: the frame count
// and the resolutions follow the format's rules, everything else in `info` keeps its value. Transparency is
// dropped: every pixel keeps its colour value.
//
// No decoder allocates pixel memory from header fields before CheckFrameSize accepted the size, so a hostile
// header never allocates more than kMaxFrameBytes. Decoders never throw and never read outside data/size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/dib.h"

namespace imaging {

struct FrameInfo {
  int32_t selectedFrame = 0;  // 0-based frame the decoder decodes
  int32_t frameCount = 0;     // frames in the file, as far as a decoder reported it
  int32_t dpiX = 96;          // resolution of the decoded frame, dots per inch
  int32_t dpiY = 96;
  // Every frame the file holds, where frameCount keeps a TIFF's count to its 16 bits (70,000 pages count as
  // 4,464); 0 when the decoder told no more than frameCount.
  int64_t framesInFile = 0;
  // Where the selected TIFF page's directory lies, the file's directory count as libtiff counts it and its
  // pages (the count and a directory the chain points to that cannot be read), when the caller has listed
  // them already (0: unknown), so a page deep in a long file is read without walking to it.
  struct TiffPlace {
    uint64_t directory = 0;
    int64_t count = 0;
    int64_t pages = 0;
  };
  TiffPlace tiff;
};

// Largest pixel data of one frame, in bytes.
constexpr uint64_t kMaxFrameBytes = 268435456;

// The size rule: false for a zero width or height, for width * height * bits that overflows 32 bits, or for
// pixel data over kMaxFrameBytes. bitCount is rounded up to 1, 4, 8 or 24 first.
bool CheckFrameSize(int64_t width, int64_t height, int bitCount);

// Every frame is stored at 1, 4, 8 or 24 bits per pixel; deeper sources are reduced to 24.
int StoredBitCount(int bitCount);

// Sets out's header and allocates its zeroed rows and a palette of 1 << bitCount entries (none for 24 bits),
// after CheckFrameSize. False, with `out` untouched, when the size is refused.
bool AllocateDib(Dib& out, int64_t width, int64_t height, int bitCount);

// Why a frame could not be decoded, for error reports: the TIFF decoder sets it whenever it recognised a TIFF
// file and then failed (with libtiff's own message where libtiff gave one, e.g. "Sorry, can not handle image
// with PhotometricInterpretation=5"), and clears it when it succeeds; so does the MNG decoder for JNG files
// (e.g. "12-bit JPEG data cannot be decoded") and for MNG files when libmng cannot be loaded; the metafile, GIF
// and JPEG 2000 decoders set it when their player or library cannot be loaded. Other decoders leave it alone, so
// after an image source load that failed it still tells why the TIFF or JNG reader refused the file. One per
// thread.
const std::string& LastDecodeError();
void SetLastDecodeError(std::string reason);

// The same for a 32-bit blue, green, red, alpha DIB, every pixel transparent black; refused like a 24-bit frame
// and, in addition, when its rows would take more than kMaxFrameBytes.
bool AllocateBgraDib(Dib& out, int64_t width, int64_t height);
// A 32-bit copy of a 1, 4, 8 or 24-bit DIB, every pixel opaque. False, with `out` untouched, when refused.
bool ExpandToBgra(const Dib& in, Dib& out);

bool DecodeBmp(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeGif(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeJpeg(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodePng(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeIco(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeTiff(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeTga(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodePcx(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeWbmp(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
// Placeable WMF and EMF, played at 96 dots per inch over white into a 24-bit DIB.
bool DecodeMetafile(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
// The JPEG 2000 family: JP2 and J2K/JPC code streams, PGX, PNM (P1-P6) and Sun raster, with the component rule.
bool DecodeJpeg2000Family(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeMng(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodePalette8(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeCameraRaw(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);

// Decoders that keep transparency, for images drawn over something (GDI+ images): the contract above, except
// that a frame with any transparency - an alpha channel, a transparent colour or palette entry, an icon's
// mask - comes out as 32 bits per pixel with its alpha. A frame without any comes out as the plain decoder
// gives it. Page images never go through these: on a page, transparency has no effect.
bool DecodePngWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeGifWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeBmpWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeIcoWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);
bool DecodeTiffWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out);

}  // namespace imaging
