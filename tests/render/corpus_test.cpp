// Every raster file of the shared corpus, loaded through the image source the way page conversion loads it:
// frame by frame into one source, with the code its extension gives. Expected values come from the corpus
// manifest's header dumps with the frame and resolution rules applied; the corrupt files must fail or, where
// a library recovers an intact picture from them, load it without harm. Skipped when the corpus is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/mapped_file.h"
#include "render/image_source.h"

namespace render {
namespace {

// The size and resolution that one frame must report after it is loaded: width and height in
// pixels, and the values ResolutionX and ResolutionY return.
struct Page {
  int32_t width;
  int32_t height;
  // The two axes can differ, as in the dpi.* files at 300 by 600, so each is checked on its own.
  int32_t dpiX;
  int32_t dpiY;
};

// path inside the corpus, the format whose decoder reads it, frame count after a load, every page in order
struct Case {
  const char* path;
  ImageFormat format;
  // What FrameCount reports after any successful load. It is 0 for the single-image BMP, JPEG,
  // PNG, TGA, PCX and WBMP rows and for some JPEG 2000 family rows, which is why those rows skip
  // the past-the-end check.
  int32_t frameCount;
  // Frame i is at index i, and the loop loads exactly these frames. The MNG rows list only their
  // first frame, so just that one is loaded even though frameCount is larger.
  std::vector<Page> pages;
};

// The corpus is optional: if the path is missing or is not a directory, each test in this file
// skips instead of failing.
bool CorpusPresent() {
  struct stat st {};
  return stat(TESSALY_CORPUS, &st) == 0 && S_ISDIR(st.st_mode);
}

// Joins the corpus root and a table path; the tables use forward slashes.
std::string CorpusPath(const char* relative) { return std::string(TESSALY_CORPUS) + "/" + relative; }

using Decoder = bool (*)(const uint8_t*, size_t, imaging::FrameInfo&, imaging::Dib&);

// Maps a format to the decoder that reads raw bytes from memory. The suite can then check that the
// decoder a row names accepts the file, apart from the route LoadFile takes through the extension.
Decoder DecoderOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp: return imaging::DecodeBmp;
    case ImageFormat::Gif: return imaging::DecodeGif;
    case ImageFormat::Jpeg: return imaging::DecodeJpeg;
    case ImageFormat::Png: return imaging::DecodePng;
    case ImageFormat::Ico: return imaging::DecodeIco;
    case ImageFormat::Tiff: return imaging::DecodeTiff;
    case ImageFormat::Tga: return imaging::DecodeTga;
    case ImageFormat::Pcx: return imaging::DecodePcx;
    case ImageFormat::Wbmp: return imaging::DecodeWbmp;
    case ImageFormat::Wmf: return imaging::DecodeMetafile;
    // Five formats share one decoder, so .j2k, .jpc, .pgx, PNM and Ras rows all go through the
    // same entry point.
    case ImageFormat::Jp2:
    case ImageFormat::Jpc:
    case ImageFormat::Pgx:
    case ImageFormat::Pnm:
    case ImageFormat::Ras: return imaging::DecodeJpeg2000Family;
    // The MNG rows include .jng files, and this decoder reads them as well.
    case ImageFormat::Mng: return imaging::DecodeMng;
    case ImageFormat::Palette8: return imaging::DecodePalette8;
    case ImageFormat::CameraRaw: return imaging::DecodeCameraRaw;
    // No row in kCases uses Unknown, so the null result is never called.
    case ImageFormat::Unknown: return nullptr;
  }
  // Reached only by a value outside the listed enumerators, which only a cast could produce.
  return nullptr;
}

// Expected values for each file, compared as whole numbers. A density per centimetre is converted,
// so the 508 in the exif-200dpcm.jpg row is 200 × 2.54. Frames of one file can differ in size and
// resolution, as in the TIFF rows with pages at 72 and 288.
const Case kCases[] = {
    {"bmp/almogaver8bits.bmp", ImageFormat::Bmp, 0, {{173, 183, 96, 96}}},
    {"bmp/hopper.bmp", ImageFormat::Bmp, 0, {{128, 128, 96, 96}}},
    {"bmp/input.bmp", ImageFormat::Bmp, 0, {{70, 46, 74, 74}}},
    {"bmp/non-inverted.bmp", ImageFormat::Bmp, 0, {{90, 60, 96, 96}}},
    {"bmp/pal1.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal1wb.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal2.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal4.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal4gs.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal4rle.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8-0.bmp", ImageFormat::Bmp, 0, {{127, 64, 96, 96}}},
    {"bmp/pal8.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8nonsquare.bmp", ImageFormat::Bmp, 0, {{127, 32, 72, 36}}},
    {"bmp/pal8os2.bmp", ImageFormat::Bmp, 0, {{127, 64, 96, 96}}},
    {"bmp/pal8os2v2.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8rle.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8topdown.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8v5.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/pal8w125.bmp", ImageFormat::Bmp, 0, {{125, 62, 72, 72}}},
    {"bmp/pal8w126.bmp", ImageFormat::Bmp, 0, {{126, 63, 72, 72}}},
    {"bmp/rgb16-565.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgb24.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgb24jpeg.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgb24png.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgb32.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgb32bf.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rgba32.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    {"bmp/rle4deltaXY.bmp", ImageFormat::Bmp, 0, {{5, 5, 96, 96}}},
    {"bmp/rle8.bmp", ImageFormat::Bmp, 0, {{5, 5, 96, 96}}},
    {"bmp/test-72_6-dpi.bmp", ImageFormat::Bmp, 0, {{50, 50, 73, 73}}},
    {"bmp/V4-bitfields.bmp", ImageFormat::Bmp, 0, {{16, 16, 72, 72}}},
    {"bmp/yellow_rose-small.bmp", ImageFormat::Bmp, 0, {{16, 12, 61, 61}}},
    {"gif/81773-interlaced.gif", ImageFormat::Gif, 1, {{16, 256, 96, 96}}},
    {"gif/animated-timer-1fps-repeat-2.gif", ImageFormat::Gif, 39, {{137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}, {137, 127, 96, 96}}},
    {"gif/animation-multi-image.gif", ImageFormat::Gif, 7, {{2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}}},
    {"gif/chi.gif", ImageFormat::Gif, 31, {{320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}, {320, 240, 96, 96}}},
    {"gif/depth1.gif", ImageFormat::Gif, 1, {{1, 1, 96, 96}}},
    {"gif/depth8.gif", ImageFormat::Gif, 1, {{1, 1, 96, 96}}},
    {"gif/different_transparency.gif", ImageFormat::Gif, 2, {{100, 100, 96, 96}, {100, 100, 96, 96}}},
    {"gif/dispose-restore-background.gif", ImageFormat::Gif, 4, {{2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}}},
    {"gif/dispose-restore-previous.gif", ImageFormat::Gif, 5, {{2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}, {2, 2, 96, 96}}},
    {"gif/dispose_bgnd.gif", ImageFormat::Gif, 5, {{100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}}},
    {"gif/dispose_bgnd_transparency.gif", ImageFormat::Gif, 10, {{38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}, {38, 32, 96, 96}}},
    {"gif/dispose_none.gif", ImageFormat::Gif, 5, {{100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}}},
    {"gif/dispose_prev.gif", ImageFormat::Gif, 5, {{100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}, {100, 100, 96, 96}}},
    {"gif/gif87a.gif", ImageFormat::Gif, 1, {{1, 1, 96, 96}}},
    {"gif/high-color.gif", ImageFormat::Gif, 4, {{32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}}},
    {"gif/hopper.gif", ImageFormat::Gif, 1, {{128, 128, 96, 96}}},
    {"gif/image-inside-bg.gif", ImageFormat::Gif, 1, {{2, 2, 96, 96}}},
    {"gif/interlace.gif", ImageFormat::Gif, 1, {{16, 16, 96, 96}}},
    {"gif/iss634.gif", ImageFormat::Gif, 42, {{245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}, {245, 245, 96, 96}}},
    {"gif/missing_background.gif", ImageFormat::Gif, 4, {{32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}}},
    {"gif/mixed-disposal.gif", ImageFormat::Gif, 5, {{32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}, {32, 32, 96, 96}}},
    {"gif/nature24bits87.gif", ImageFormat::Gif, 1, {{110, 100, 96, 96}}},
    {"gif/no-global-color-table.gif", ImageFormat::Gif, 1, {{1, 1, 96, 96}}},
    {"gif/no_palette.gif", ImageFormat::Gif, 2, {{1, 1, 96, 96}, {1, 1, 96, 96}}},
    {"gif/overlapping_frames.gif", ImageFormat::Gif, 2, {{16, 16, 96, 96}, {16, 16, 96, 96}}},
    {"gif/test.gif", ImageFormat::Gif, 1, {{301, 320, 96, 96}}},
    {"gif/transparent.gif", ImageFormat::Gif, 1, {{2, 2, 96, 96}}},
    {"gif/transparent_frame.gif", ImageFormat::Gif, 2, {{8, 8, 96, 96}, {8, 8, 96, 96}}},
    {"jpeg/_DSC6099.jpg", ImageFormat::Jpeg, 0, {{400, 600, 438, 438}}},
    // Its EXIF block has no resolution tags, so the JFIF density of 72 is not consulted.
    {"jpeg/cat.jpg", ImageFormat::Jpeg, 0, {{320, 240, 96, 96}}},
    {"jpeg/dpi.jpeg", ImageFormat::Jpeg, 0, {{48, 48, 300, 600}}},
    {"jpeg/exif-200dpcm.jpg", ImageFormat::Jpeg, 0, {{200, 200, 508, 508}}},
    {"jpeg/exif-dpi-zerodivision.jpg", ImageFormat::Jpeg, 0, {{200, 200, 96, 96}}},
    {"jpeg/exif_gps.jpg", ImageFormat::Jpeg, 0, {{8, 8, 96, 96}}},
    {"jpeg/flower.jpg", ImageFormat::Jpeg, 0, {{480, 360, 180, 180}}},
    {"jpeg/gdk-pixbuf_cat.jpg", ImageFormat::Jpeg, 0, {{512, 512, 72, 72}}},
    {"jpeg/hopper.jpg", ImageFormat::Jpeg, 0, {{128, 128, 96, 96}}},
    {"jpeg/hopper_16bit_qtables.jpg", ImageFormat::Jpeg, 0, {{128, 128, 96, 96}}},
    {"jpeg/hopper_gray.jpg", ImageFormat::Jpeg, 0, {{128, 128, 96, 96}}},
    {"jpeg/hopper_orientation_6.jpg", ImageFormat::Jpeg, 0, {{128, 128, 96, 96}}},
    {"jpeg/input.jpg", ImageFormat::Jpeg, 0, {{70, 46, 96, 96}}},
    {"jpeg/input_plane.jpg", ImageFormat::Jpeg, 0, {{70, 46, 96, 96}}},
    {"jpeg/invalid-exif-without-x-resolution.jpg", ImageFormat::Jpeg, 0, {{300, 200, 96, 96}}},
    // XResolution 43.99999738 in single precision is just under 44, and truncates.
    {"jpeg/iptc_roundUp.jpg", ImageFormat::Jpeg, 0, {{640, 480, 43, 300}}},
    // An EXIF block without resolution tags: the JFIF density (unit 2, 1 x 2) is not consulted.
    {"jpeg/jfif_unit_cm.jpg", ImageFormat::Jpeg, 0, {{1, 1, 96, 96}}},
    {"jpeg/mgp3.jpg", ImageFormat::Jpeg, 0, {{250, 102, 96, 96}}},
    {"jpeg/nature24bits.jpg", ImageFormat::Jpeg, 0, {{110, 100, 72, 72}}},
    {"jpeg/no-dpi-in-exif.jpg", ImageFormat::Jpeg, 0, {{200, 200, 96, 96}}},
    {"jpeg/photoshop-200dpi.jpg", ImageFormat::Jpeg, 0, {{200, 200, 200, 200}}},
    {"jpeg/pil_sample_cmyk.jpg", ImageFormat::Jpeg, 0, {{100, 100, 72, 72}}},
    {"jpeg/python-raw.jpg", ImageFormat::Jpeg, 0, {{16, 16, 96, 96}}},
    {"jpeg/rgb.jpg", ImageFormat::Jpeg, 0, {{100, 100, 300, 300}}},
    {"jpeg/snake-grayscale.jpg", ImageFormat::Jpeg, 0, {{600, 450, 1, 1}}},
    {"jpeg/test-exif.jpg", ImageFormat::Jpeg, 0, {{100, 68, 72, 72}}},
    {"png/81674-2bpp.png", ImageFormat::Png, 0, {{100, 100, 72, 72}}},
    {"png/basi0g01.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basi2c08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basi3p08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basi4a08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn0g01.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn0g02.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn0g08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn0g16.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn2c16.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn3p01.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn3p02.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn3p04.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn3p08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn4a08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/basn6a16.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/cdfn2c08.png", ImageFormat::Png, 0, {{8, 32, 1, 4}}},
    {"png/cdhn2c08.png", ImageFormat::Png, 0, {{32, 8, 4, 1}}},
    {"png/cdsn2c08.png", ImageFormat::Png, 0, {{8, 8, 1, 1}}},
    {"png/cdun2c08.png", ImageFormat::Png, 0, {{32, 32, 25, 25}}},
    {"png/dpi.png", ImageFormat::Png, 0, {{48, 48, 300, 600}}},
    {"png/g4-fillorder-test.png", ImageFormat::Png, 0, {{218, 84, 300, 300}}},
    {"png/hopper.png", ImageFormat::Png, 0, {{128, 128, 96, 96}}},
    {"png/input_256.png", ImageFormat::Png, 0, {{70, 46, 1, 1}}},
    {"png/not_kitty_alpha.png", ImageFormat::Png, 0, {{32, 32, 72, 72}}},
    {"png/s01n3p01.png", ImageFormat::Png, 0, {{1, 1, 96, 96}}},
    {"png/s09n3p02.png", ImageFormat::Png, 0, {{9, 9, 96, 96}}},
    {"png/tbbn3p08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"png/tiny.png", ImageFormat::Png, 0, {{4, 4, 72, 72}}},
    {"png/tp0n2c08.png", ImageFormat::Png, 0, {{32, 32, 96, 96}}},
    {"mng/animation.mng", ImageFormat::Mng, 14, {{100, 100, 96, 96}}},
    {"mng/input.mng", ImageFormat::Mng, 6, {{48, 48, 96, 96}}},
    {"mng/input_gray.jng", ImageFormat::Mng, 1, {{70, 46, 96, 96}}},
    {"mng/input_idat.jng", ImageFormat::Mng, 1, {{70, 46, 96, 96}}},
    {"mng/input_jdaa.jng", ImageFormat::Mng, 1, {{70, 46, 96, 96}}},
    {"mng/input_prog.jng", ImageFormat::Mng, 1, {{70, 46, 96, 96}}},
    {"mng/input_rose.jng", ImageFormat::Mng, 1, {{70, 46, 96, 96}}},
    {"mng/spinner.mng", ImageFormat::Mng, 19, {{16, 16, 96, 96}}},
    {"ico/256x256_seven_entries_multiple_bits.ico", ImageFormat::Ico, 7, {{16, 16, 96, 96}, {64, 64, 96, 96}, {24, 24, 96, 96}, {32, 32, 96, 96}, {64, 32, 96, 96}, {48, 48, 96, 96}, {256, 256, 96, 96}}},
    {"ico/48x48_multiple_entries_4bit.ico", ImageFormat::Ico, 3, {{48, 48, 96, 96}, {32, 32, 96, 96}, {16, 16, 96, 96}}},
    {"ico/48x48_one_entry_1bit.ico", ImageFormat::Ico, 1, {{48, 48, 96, 96}}},
    {"ico/96x96_one_entry_8bit.ico", ImageFormat::Ico, 1, {{96, 96, 96, 96}}},
    {"ico/black_and_white.ico", ImageFormat::Ico, 1, {{16, 16, 96, 96}}},
    {"ico/hopper_256x256.ico", ImageFormat::Ico, 1, {{256, 256, 96, 96}}},
    {"ico/hopper_draw.ico", ImageFormat::Ico, 1, {{16, 16, 96, 96}}},
    // The directory claims 16 x 32; the bitmap inside is 16 x 16, and that is the picture.
    {"ico/hopper_unexpected.ico", ImageFormat::Ico, 1, {{16, 16, 96, 96}}},
    {"ico/input.ico", ImageFormat::Ico, 1, {{32, 32, 96, 96}}},
    {"ico/multiple_entries_with_different_bit_depth.ico", ImageFormat::Ico, 9, {{32, 32, 96, 96}, {16, 16, 96, 96}, {48, 48, 96, 96}, {32, 32, 96, 96}, {16, 16, 96, 96}, {48, 48, 96, 96}, {32, 32, 96, 96}, {24, 24, 96, 96}, {16, 16, 96, 96}}},
    {"ico/pillow.ico", ImageFormat::Ico, 5, {{256, 256, 96, 96}, {48, 48, 96, 96}, {32, 32, 96, 96}, {24, 24, 96, 96}, {16, 16, 96, 96}}},
    {"ico/png_rgb8.ico", ImageFormat::Ico, 1, {{32, 32, 96, 96}}},
    {"ico/python.ico", ImageFormat::Ico, 3, {{16, 16, 96, 96}, {32, 32, 96, 96}, {48, 48, 96, 96}}},
    {"ico/smile.ico", ImageFormat::Ico, 2, {{32, 32, 96, 96}, {16, 16, 96, 96}}},
    {"ico/two-entry-order-test.ico", ImageFormat::Ico, 2, {{48, 48, 96, 96}, {48, 48, 96, 96}}},
    {"tiff/1pagefax.tif", ImageFormat::Tiff, 1, {{1728, 1146, 204, 98}}},
    {"tiff/bw-gopher_ccittGroup3.tiff", ImageFormat::Tiff, 1, {{153, 55, 72, 72}}},
    {"tiff/common_SwitchOn.tiff", ImageFormat::Tiff, 2, {{15, 15, 72, 72}, {60, 60, 288, 288}}},
    {"tiff/compression.tif", ImageFormat::Tiff, 2, {{10, 10, 100, 100}, {10, 10, 100, 100}}},
    {"tiff/dpi.tiff", ImageFormat::Tiff, 1, {{48, 48, 300, 600}}},
    {"tiff/g4-multi.tiff", ImageFormat::Tiff, 3, {{3307, 4677, 400, 400}, {3307, 4677, 400, 400}, {3307, 4677, 400, 400}}},
    {"tiff/GNUstep.tiff", ImageFormat::Tiff, 2, {{48, 48, 72, 72}, {192, 192, 288, 288}}},
    {"tiff/hopper2.tif", ImageFormat::Tiff, 1, {{128, 128, 96, 96}}},
    {"tiff/hopper_g4.tif", ImageFormat::Tiff, 1, {{128, 128, 96, 96}}},
    {"tiff/hopper_jpg.tif", ImageFormat::Tiff, 1, {{128, 128, 96, 96}}},
    {"tiff/hopper_lzw.tif", ImageFormat::Tiff, 1, {{128, 128, 96, 96}}},
    {"tiff/IndexColorPaletteTiled.tif", ImageFormat::Tiff, 1, {{128, 128, 96, 96}}},
    {"tiff/input_256.tiff", ImageFormat::Tiff, 1, {{70, 46, 1, 1}}},
    {"tiff/issue_69_lzw.tiff", ImageFormat::Tiff, 1, {{45, 45, 72, 72}}},
    {"tiff/leptonica-plumbing_multipage.tiff", ImageFormat::Tiff, 3, {{165, 67, 200, 200}, {256, 103, 200, 200}, {165, 67, 200, 200}}},
    {"tiff/lzw-single-strip.tiff", ImageFormat::Tiff, 1, {{7795, 3122, 400, 400}}},
    {"tiff/minisblack-1c-16b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/minisblack-1c-8b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/miniswhite-1c-1b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/multipage.tiff", ImageFormat::Tiff, 3, {{10, 10, 96, 96}, {10, 10, 96, 96}, {20, 20, 96, 96}}},
    {"tiff/palette-1c-1b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/palette-1c-4b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/palette-1c-8b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/quad-tile.jpg.tiff", ImageFormat::Tiff, 1, {{512, 384, 96, 96}}},
    {"tiff/rgb-3c-8b.tiff", ImageFormat::Tiff, 1, {{157, 151, 96, 96}}},
    {"tiff/sample.tif", ImageFormat::Tiff, 1, {{23, 42, 99, 99}}},
    {"tiff/smallliz.tif", ImageFormat::Tiff, 1, {{160, 160, 100, 100}}},
    {"tiff/testfax4.tiff", ImageFormat::Tiff, 1, {{2453, 3369, 300, 300}}},
    {"tiff/tiff_strip_cmyk_jpeg.tif", ImageFormat::Tiff, 1, {{100, 100, 72, 72}}},
    {"tiff/tiff_strip_planar_lzw.tiff", ImageFormat::Tiff, 1, {{278, 374, 72, 72}}},
    {"tiff/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif", ImageFormat::Tiff, 1, {{480, 360, 96, 96}}},
    {"tiff/total-pages-zero.tif", ImageFormat::Tiff, 3, {{1728, 2156, 204, 196}, {1728, 2156, 204, 196}, {1728, 2156, 204, 196}}},
    {"tga/1x1_l_tl_raw.tga", ImageFormat::Tga, 0, {{1, 1, 96, 96}}},
    {"tga/200x32_l_bl_rle.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_l_tl_rle.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_la_tl_raw.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_p_bl_rle.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_p_tl_raw.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_rgb_bl_raw.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_rgb_tl_rle.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_rgba_bl_rle.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/200x32_rgba_tl_raw.tga", ImageFormat::Tga, 0, {{200, 32, 96, 96}}},
    {"tga/gtk-logo-16bpp-top-left.tga", ImageFormat::Tga, 0, {{48, 48, 96, 96}}},
    {"tga/gtk-logo-32bpp-bottom-left.tga", ImageFormat::Tga, 0, {{48, 48, 96, 96}}},
    {"tga/input.tga", ImageFormat::Tga, 0, {{70, 46, 96, 96}}},
    {"tga/p_16.tga", ImageFormat::Tga, 0, {{128, 128, 96, 96}}},
    {"tga/rgb32rle_top_right.tga", ImageFormat::Tga, 0, {{199, 199, 96, 96}}},
    {"tga/rgba16.tga", ImageFormat::Tga, 0, {{2, 1, 96, 96}}},
    {"tga/tga_id_field.tga", ImageFormat::Tga, 0, {{100, 100, 96, 96}}},
    {"pcx/01r_00.pcx", ImageFormat::Pcx, 0, {{88, 52, 320, 200}}},
    {"pcx/1plane1bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/1plane1bppUncompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/1plane4bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/1plane8bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/3plane1bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/3plane8bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/4plane1bppCompressed.pcx", ImageFormat::Pcx, 0, {{10, 10, 300, 300}}},
    {"pcx/input.pcx", ImageFormat::Pcx, 0, {{70, 46, 70, 46}}},
    {"pcx/p_4_planes.pcx", ImageFormat::Pcx, 0, {{1, 1, 100, 100}}},
    {"pcx/pil184.pcx", ImageFormat::Pcx, 0, {{447, 144, 298, 298}}},
    {"wbmp/input.wbmp", ImageFormat::Wbmp, 0, {{70, 46, 96, 96}}},
    {"wbmp/Oregon Scientific DS6639 - DSC_0307 - small.wbmp", ImageFormat::Wbmp, 0, {{300, 225, 96, 96}}},
    {"wbmp/wApua.wbmp", ImageFormat::Wbmp, 0, {{75, 25, 96, 96}}},
    {"jp2/00r1_graya_la.jp2", ImageFormat::Jp2, 2, {{1, 32, 96, 96}, {32, 32, 96, 96}}},
    {"jp2/16bit.cropped.j2k", ImageFormat::Jp2, 1, {{64, 64, 96, 96}}},
    {"jp2/16bit.cropped.jp2", ImageFormat::Jp2, 1, {{64, 64, 96, 96}}},
    {"jp2/392-rgba.jp2", ImageFormat::Jp2, 4, {{119, 101, 96, 96}, {119, 101, 96, 96}, {119, 101, 96, 96}, {119, 101, 96, 96}}},
    {"jp2/comment.jp2", ImageFormat::Jp2, 1, {{1, 1, 96, 96}}},
    {"jp2/goldenears_gray.jp2", ImageFormat::Jp2, 1, {{128, 96, 96, 96}}},
    {"jp2/input.j2k", ImageFormat::Jp2, 0, {{70, 46, 96, 96}}},
    {"jp2/input.jpc", ImageFormat::Jpc, 0, {{70, 46, 96, 96}}},
    {"jp2/rgb_trns_ycbc.jp2", ImageFormat::Jp2, 4, {{64, 64, 96, 96}, {64, 64, 96, 96}, {64, 64, 96, 96}, {64, 64, 96, 96}}},
    {"jp2/test-card-lossless.jp2", ImageFormat::Jp2, 0, {{640, 480, 96, 96}}},
    {"pgx/signed_16.pgx", ImageFormat::Pgx, 1, {{8, 8, 96, 96}}},
    {"pgx/signed_8.pgx", ImageFormat::Pgx, 1, {{8, 8, 96, 96}}},
    {"pnm/16_bit_binary.pgm", ImageFormat::Pnm, 1, {{20, 100, 96, 96}}},
    {"pnm/feep.pnm", ImageFormat::Pnm, 1, {{24, 7, 96, 96}}},
    {"pnm/hopper_1bit.pbm", ImageFormat::Pnm, 1, {{128, 128, 96, 96}}},
    {"pnm/input_p1.pbm", ImageFormat::Pnm, 1, {{70, 46, 96, 96}}},
    {"pnm/input_p2.pgm", ImageFormat::Pnm, 1, {{70, 46, 96, 96}}},
    {"pnm/input_p4.pbm", ImageFormat::Pnm, 1, {{70, 46, 96, 96}}},
    {"pnm/input_p5.pgm", ImageFormat::Pnm, 1, {{70, 46, 96, 96}}},
    {"pnm/input_p6.ppm", ImageFormat::Pnm, 0, {{70, 46, 96, 96}}},
    {"pnm/rgb-3c-16b.ppm", ImageFormat::Pnm, 0, {{157, 151, 96, 96}}},
    {"ras/goldenears_gray.ras", ImageFormat::Ras, 0, {{128, 96, 96, 96}}},
    {"ras/hopper.ras", ImageFormat::Ras, 0, {{128, 128, 96, 96}}},
    {"ras/input.im8", ImageFormat::Ras, 0, {{70, 46, 96, 96}}},
    {"ras/sunraster.im1", ImageFormat::Ras, 1, {{640, 400, 96, 96}}},
    // A TIFF-based raw: the TIFF reader refuses sensor data, the camera raw decoder takes it and crops to the
    // sensor's active area as dcraw does.
    {"raw/colorchart.dng", ImageFormat::CameraRaw, 0, {{1734, 1156, 96, 96}}},
};

// For each row the raw decoder must accept the bytes. One ImageSource then loads every listed
// frame, picking the format from the extension, and a frame past the end must fail.
TEST(CorpusSuite, EveryRasterFileLoadsWithItsFormatFramesSizeAndResolution) {
  if (!CorpusPresent()) GTEST_SKIP() << "shared corpus not found at " << TESSALY_CORPUS;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string path = CorpusPath(c.path);
    imaging::MappedFile file;
    // An ASSERT inside the loop ends the whole test at the first file that cannot be opened, so
    // later rows are not run.
    ASSERT_TRUE(file.Open(path.c_str()));
    imaging::FrameInfo info;
    imaging::Dib dib;
    // The decoder comes from the row's format, not from the extension, so the row decides which
    // decoder must read the bytes. Only success is checked, not what info and dib receive.
    EXPECT_TRUE(DecoderOf(c.format)(file.Data(), file.Size(), info, dib)) << "not read by its format's decoder";

    // One source serves every frame of a file, and the frame is selected before each load, in the
    // order page conversion follows.
    ImageSource source;
    // The extension picks the format here, as in page conversion, while the direct decode above
    // used the row's format.
    const ImageFormat byExtension = FormatFromExtension(LowerExtension(path));
    for (size_t frame = 0; frame < c.pages.size(); ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      source.SelectFrame(static_cast<int32_t>(frame));
      ASSERT_TRUE(source.LoadFile(path.c_str(), byExtension));
      // The count is checked after every load, not just the first, so selecting another frame must
      // not change it.
      EXPECT_EQ(source.FrameCount(), c.frameCount);
      const Page& page = c.pages[frame];
      EXPECT_EQ(source.PixelWidth(), page.width);
      EXPECT_EQ(source.PixelHeight(), page.height);
      // The iptc_roundUp row shows a fractional resolution just under 44 ending up as 43, so
      // values are truncated, not rounded.
      EXPECT_EQ(source.ResolutionX(), page.dpiX);
      EXPECT_EQ(source.ResolutionY(), page.dpiY);
    }
    // frameCount is one past the last index: a 5-frame GIF has frames 0 to 4, so selecting 5 must
    // make the load fail.
    if (c.frameCount > 0) {
      source.SelectFrame(c.frameCount);
      EXPECT_FALSE(source.LoadFile(path.c_str(), byExtension)) << "frame past the end";
    }
  }
}

// Files no decoder may accept, and why.
struct Refused {
  const char* path;
  // Appears only in the trace; it tells why the file is refused and plays no part in the check.
  const char* why;
};

// Most entries are damaged files under corrupt/. Two come from the regular tiff and jp2 folders,
// and their comments give the library's reason for refusing them.
const Refused kRefused[] = {
    {"corrupt/00003-jasper-assert-jas_matrix_t.jp2", "JP2 fuzz case"},
    {"corrupt/11_crash.jpc", "code stream fuzz case"},
    {"corrupt/1_crash.jpg", "JPEG fuzz case"},
    {"corrupt/271a.pgx", "PGX header with garbage"},
    {"corrupt/353.pnm", "maximum value far beyond 16 bits"},
    {"corrupt/Bad_height.bmp", "height 2147483647, over the size limit"},
    {"corrupt/bad_corrupted_2014-12-02-215338.emf", "EMF header damaged"},
    {"corrupt/badbitcount.bmp", "30000 bits per pixel"},
    {"corrupt/broken.png", "80 bytes of a PNG"},
    {"corrupt/bug784903-overflow-dimensions.tiff", "32800 x 65527 without data"},
    {"corrupt/cross_scan_line_truncated.tga", "RLE data ends early"},
    {"corrupt/invalid.1.gif", "huge screen, no image"},
    {"corrupt/invalid.1.ico", "icon bitmap damaged"},
    {"corrupt/invalid.1.ppm", "garbage after the header"},
    {"corrupt/no-data.gif", "image descriptor without data"},
    {"corrupt/ossfuzz-4836216264589312.pcx", "bytes per line 0"},
    {"corrupt/overflow.tga", "22627 x 26435 x 32, over the size limit"},
    {"corrupt/reallybig.bmp", "3000000 x 2000000, over the size limit"},
    {"corrupt/shortfile.bmp", "pixel data cut off"},
    {"corrupt/truncated_jpeg.jpg", "ends in the middle of the scan"},
    {"corrupt/unbound_variable.jp2", "JP2 fuzz case"},
    {"corrupt/xc1n0g08.png", "colour type 1"},
    {"corrupt/xcrn0g04.png", "signature damaged by line-end conversion"},
    {"corrupt/xcsn0g01.png", "image data CRC wrong"},
    {"corrupt/xd0n2c08.png", "bit depth 0"},
    {"corrupt/xhdn0g08.png", "header CRC wrong"},
    {"corrupt/xs1n0g01.png", "signature damaged"},
    // libtiff cannot decode Group 3 one-dimensional data that leaves out the end-of-line codes.
    {"tiff/testfax3_bug54_1dnoEOL.tif", "G3 1-D without EOL codes"},
    // OpenJPEG refuses this proof-of-concept file (a component subsampled by 7).
    {"jp2/105-PoC1.jp2", "exploit proof of concept"},
};

// Each file is refused twice on the same source, once with the format its extension gives and once
// with Unknown, so LoadFile must refuse it on the route it takes without a known format too.
TEST(CorpusSuite, DamagedFilesFailCleanlyWithEveryCode) {
  if (!CorpusPresent()) GTEST_SKIP() << "shared corpus not found at " << TESSALY_CORPUS;
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(std::string(r.path) + ": " + r.why);
    const std::string path = CorpusPath(r.path);
    ImageSource source;
    EXPECT_FALSE(source.LoadFile(path.c_str(), FormatFromExtension(LowerExtension(path))));
    EXPECT_FALSE(source.LoadFile(path.c_str(), ImageFormat::Unknown));
    // After both refusals the source must hold no frame, report a frame count of 0 and give a
    // horizontal resolution of 96.
    EXPECT_EQ(source.Frame(), nullptr);
    EXPECT_EQ(source.FrameCount(), 0);
    EXPECT_EQ(source.ResolutionX(), 96);
  }
}

// Damaged files from which a library still recovers an intact picture: loading them is harmless.
const Case kRecovered[] = {
    // libtiff detects the directory chains that loop back and reads the one page there is.
    {"corrupt/minimal_IFD_with_endless_loop.tif", ImageFormat::Tiff, 1, {{20, 10, 376, 376}}},
    {"corrupt/test_ifd_loop_to_self.tif", ImageFormat::Tiff, 1, {{20, 20, 96, 96}}},
    // A fuzz case whose G4 page decodes completely.
    {"corrupt/crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif", ImageFormat::Tiff, 1, {{218, 84, 300, 300}}},
    // RLE that runs past the image: the runs inside it are drawn, the rest is cut off.
    {"corrupt/badrle.bmp", ImageFormat::Bmp, 0, {{127, 64, 72, 72}}},
    // A colour-map type without a map: the 24-bit pixel is read as it is.
    {"corrupt/00005-jasper-assert-ras_getcmap.ras", ImageFormat::Ras, 0, {{1, 1, 96, 96}}},
};

// Recovered files are loaded once with no SelectFrame call, so only the first listed page is
// compared; frameCount is still checked.
TEST(CorpusSuite, RecoverablePicturesInDamagedFilesLoad) {
  if (!CorpusPresent()) GTEST_SKIP() << "shared corpus not found at " << TESSALY_CORPUS;
  for (const Case& c : kRecovered) {
    SCOPED_TRACE(c.path);
    const std::string path = CorpusPath(c.path);
    ImageSource source;
    // ASSERT here because the checks below would read an empty source if the load failed.
    ASSERT_TRUE(source.LoadFile(path.c_str(), FormatFromExtension(LowerExtension(path))));
    EXPECT_EQ(source.FrameCount(), c.frameCount);
    EXPECT_EQ(source.PixelWidth(), c.pages[0].width);
    EXPECT_EQ(source.PixelHeight(), c.pages[0].height);
    EXPECT_EQ(source.ResolutionX(), c.pages[0].dpiX);
    EXPECT_EQ(source.ResolutionY(), c.pages[0].dpiY);
  }
}

}  // namespace
}  // namespace render
