// GIF through giflib, read record by record (never slurped, so a hostile image size allocates nothing but one
// line). Frame n is the logical screen after images 0..n were drawn in turn, each under the previous one's
// disposal method, transparent pixels leaving what lies below.
//
// The picture stays 8-bit with the global colour table while every image drawn uses that table; as soon as an
// image brings its own table, or the file has no global one, frames are composited at 24 bits.
//
// DecodeGifWithAlpha also keeps which pixels no image has covered: the screen starts transparent, a
// transparent index leaves what lies below, and disposal to the background clears back to transparent. A frame
// with any pixel left transparent comes out at 32 bits with those pixels' alpha 0.
//
// A few bytes of GIF can declare a vast screen, so a page whose screen is large is described from its records
// (ProbeGif) and composited a band of rows at a time whenever it is drawn (StreamGif), never held whole.
#include <dlfcn.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/encoded_frame.h"
#include "imaging/row_stream.h"
#include "options/shared_library.h"

namespace imaging {

namespace {

struct GifInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadInput(GifFileType* gif, GifByteType* buffer, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), input->size - input->pos);
  std::memcpy(buffer, input->data + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

// giflib is opened the first time a GIF file is read, so that runs without one do not load it at start-up. By
// its versioned name, as the package installs it.
constexpr const char* kGiflibName = "libgif.so.7";

struct GiflibCalls {
  decltype(&DGifCloseFile) closeFile = nullptr;
  decltype(&DGifExtensionToGCB) extensionToGCB = nullptr;
  decltype(&DGifGetCode) getCode = nullptr;
  decltype(&DGifGetCodeNext) getCodeNext = nullptr;
  decltype(&DGifGetExtension) getExtension = nullptr;
  decltype(&DGifGetExtensionNext) getExtensionNext = nullptr;
  decltype(&DGifGetImageDesc) getImageDesc = nullptr;
  decltype(&DGifGetLine) getLine = nullptr;
  decltype(&DGifGetRecordType) getRecordType = nullptr;
  decltype(&DGifOpen) open = nullptr;
  bool loaded = false;
};

// Opened once and kept for the life of the process; nullptr when the library is missing.
const GiflibCalls* LoadGiflib() {
  static GiflibCalls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(kGiflibName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    GiflibCalls& c = calls;
    c.loaded = options::ResolveSymbol(library, "DGifCloseFile", c.closeFile) &&
               options::ResolveSymbol(library, "DGifExtensionToGCB", c.extensionToGCB) &&
               options::ResolveSymbol(library, "DGifGetCode", c.getCode) &&
               options::ResolveSymbol(library, "DGifGetCodeNext", c.getCodeNext) &&
               options::ResolveSymbol(library, "DGifGetExtension", c.getExtension) &&
               options::ResolveSymbol(library, "DGifGetExtensionNext", c.getExtensionNext) &&
               options::ResolveSymbol(library, "DGifGetImageDesc", c.getImageDesc) &&
               options::ResolveSymbol(library, "DGifGetLine", c.getLine) &&
               options::ResolveSymbol(library, "DGifGetRecordType", c.getRecordType) &&
               options::ResolveSymbol(library, "DGifOpen", c.open);
  });
  return calls.loaded ? &calls : nullptr;
}

// The calls, once LoadGiflib succeeded: everything that uses them works on a file OpenGif opened.
const GiflibCalls& Gif() { return *LoadGiflib(); }

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    Gif().closeFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

GifHandle OpenGif(GifInput& input) {
  if (LoadGiflib() == nullptr) {
    SetLastDecodeError(std::string(kGiflibName) + " (giflib) is missing or cannot be loaded");
    return nullptr;
  }
  int error = 0;
  return GifHandle(Gif().open(&input, ReadInput, &error));
}

bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (Gif().getCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block != nullptr) {
    if (Gif().getCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Reads one extension; a graphic control block updates `control`, the rest is skipped.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (Gif().getExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    Gif().extensionToGCB(block[0], block + 1, &control);
  }
  while (block != nullptr) {
    if (Gif().getExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

GraphicsControlBlock NoControl() {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  return control;
}

struct ImageSummary {
  int width;
  int height;
  bool localTable;
};

// The images whose data is complete, in file order. Reading stops at the first damaged record; the images
// before it still count.
std::vector<ImageSummary> ScanImages(GifFileType* gif) {
  std::vector<ImageSummary> images;
  GraphicsControlBlock control = NoControl();
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (Gif().getRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif, control)) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (Gif().getImageDesc(gif) == GIF_ERROR) break;
      const ImageSummary summary{gif->Image.Width, gif->Image.Height, gif->Image.ColorMap != nullptr};
      if (!SkipImageData(gif)) break;
      images.push_back(summary);
    } else {
      break;
    }
  }
  return images;
}

RGBQUAD ColourAt(const ColorMapObject* map, int index) {
  if (map == nullptr) {
    // A file without any colour table: indices are grey levels.
    const auto v = static_cast<BYTE>(index);
    return RGBQUAD{v, v, v, 0};
  }
  if (index < 0 || index >= map->ColorCount) return RGBQUAD{0, 0, 0, 0};
  const GifColorType& c = map->Colors[index];
  return RGBQUAD{c.Blue, c.Green, c.Red, 0};
}

// The logical screen being composited, 8-bit (indices into the global table) or 24-bit, or a band of its rows:
// rows [top, top + rows) of a screen `screenHeight` rows high, each reached through rowAt(y - top). Drawing
// outside the band is dropped, so compositing the same images band after band builds the whole screen. When
// covered is given (whole screens only), it keeps which pixels an image has covered (one byte per pixel, row
// by row; 0 = transparent).
class Canvas {
 public:
  struct Band {
    int width;
    int screenHeight;
    int top;
    int rows;
    int bitCount;
    std::function<uint8_t*(int)> rowAt;
  };

  Canvas(Band band, int background, RGBQUAD backgroundColour, std::vector<uint8_t>* covered)
      : band_(std::move(band)), background_(background), backgroundColour_(backgroundColour), covered_(covered) {}

  void Fill(int left, int top, int width, int height) {
    Clip(left, top, width, height);
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        Put(x, y, background_, backgroundColour_);
        if (covered_ != nullptr) (*covered_)[Cell(x, y)] = 0;
      }
    }
  }

  // (x, y) must lie in the band.
  void Put(int x, int y, int index, RGBQUAD colour) {
    if (covered_ != nullptr) (*covered_)[Cell(x, y)] = 1;
    uint8_t* row = Row(y);
    if (band_.bitCount == 8) {
      row[x] = static_cast<uint8_t>(index);
    } else {
      row[3 * x] = colour.rgbBlue;
      row[3 * x + 1] = colour.rgbGreen;
      row[3 * x + 2] = colour.rgbRed;
    }
  }

  // Copies out (or back) the bytes of a rectangle within the band, for the restore-previous disposal.
  void Save(int left, int top, int width, int height, std::vector<uint8_t>& saved) const {
    Clip(left, top, width, height);
    const size_t bytes = static_cast<size_t>(width) * PixelBytes();
    saved.clear();
    for (int y = top; y < top + height; ++y) {
      const uint8_t* row = Row(y) + static_cast<size_t>(left) * PixelBytes();
      saved.insert(saved.end(), row, row + bytes);
      if (covered_ != nullptr) {
        const uint8_t* cells = covered_->data() + Cell(left, y);
        saved.insert(saved.end(), cells, cells + width);
      }
    }
  }
  void Restore(int left, int top, int width, int height, const std::vector<uint8_t>& saved) {
    Clip(left, top, width, height);
    // An image wholly off the band saved nothing (and memcpy may not be given the empty store's null data).
    if (width <= 0 || height <= 0 || saved.empty()) return;
    const size_t bytes = static_cast<size_t>(width) * PixelBytes();
    const size_t cells = covered_ != nullptr ? static_cast<size_t>(width) : 0;
    size_t offset = 0;
    for (int y = top; y < top + height && offset + bytes + cells <= saved.size(); ++y, offset += bytes + cells) {
      std::memcpy(Row(y) + static_cast<size_t>(left) * PixelBytes(), saved.data() + offset, bytes);
      if (cells != 0) std::memcpy(covered_->data() + Cell(left, y), saved.data() + offset + bytes, cells);
    }
  }

  int Width() const { return band_.width; }
  bool HoldsRow(int y) const { return y >= band_.top && y < band_.top + band_.rows; }

 private:
  size_t PixelBytes() const { return static_cast<size_t>(band_.bitCount / 8); }
  uint8_t* Row(int y) const { return band_.rowAt(y - band_.top); }
  size_t Cell(int x, int y) const {
    return static_cast<size_t>(y - band_.top) * static_cast<size_t>(band_.width) + static_cast<size_t>(x);
  }

  void Clip(int& left, int& top, int& width, int& height) const {
    const int right = std::min(left + width, band_.width);
    const int bottom = std::min(top + height, band_.top + band_.rows);
    left = std::clamp(left, 0, band_.width);
    top = std::clamp(top, band_.top, band_.top + band_.rows);
    width = std::max(0, right - left);
    height = std::max(0, bottom - top);
  }

  Band band_;
  int background_;
  RGBQUAD backgroundColour_;
  std::vector<uint8_t>* covered_;
};

// Draws the current image's pixels onto the canvas, clipped to the screen.
bool DrawImage(GifFileType* gif, const ColorMapObject* map, int transparent, Canvas& canvas) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0) return SkipImageData(gif);
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  static const int kPassStart[4] = {0, 4, 2, 1};
  static const int kPassStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kPassStart[pass] : 0;
    const int step = desc.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      if (Gif().getLine(gif, line.data(), desc.Width) == GIF_ERROR) return false;
      const int y = desc.Top + row;
      if (!canvas.HoldsRow(y)) continue;
      for (int i = 0; i < desc.Width; ++i) {
        const int x = desc.Left + i;
        if (x < 0 || x >= canvas.Width() || line[static_cast<size_t>(i)] == transparent) continue;
        canvas.Put(x, y, line[static_cast<size_t>(i)], ColourAt(map, line[static_cast<size_t>(i)]));
      }
    }
  }
  return true;
}

// Draws images 0..last onto the canvas, disposing of each one before the next is drawn.
bool Composite(GifFileType* gif, int last, Canvas& canvas) {
  GraphicsControlBlock control = NoControl();
  std::vector<uint8_t> saved;
  int drawn = 0;
  while (drawn <= last) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (Gif().getRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif, control)) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || Gif().getImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    const bool restorePrevious = control.DisposalMode == DISPOSE_PREVIOUS && drawn < last;
    if (restorePrevious) canvas.Save(desc.Left, desc.Top, desc.Width, desc.Height, saved);
    if (!DrawImage(gif, map, control.TransparentColor, canvas)) return false;
    if (drawn < last) {
      if (control.DisposalMode == DISPOSE_BACKGROUND) canvas.Fill(desc.Left, desc.Top, desc.Width, desc.Height);
      if (restorePrevious) canvas.Restore(desc.Left, desc.Top, desc.Width, desc.Height, saved);
    }
    control = NoControl();
    ++drawn;
  }
  return true;
}

bool HasGifSignature(const uint8_t* data, size_t size) {
  return size >= 6 && std::memcmp(data, "GIF8", 4) == 0 && (data[4] == '7' || data[4] == '9') && data[5] == 'a';
}

// The composited screen with the pixels no image covered made transparent; unchanged when it has none.
bool ApplyCoverage(const std::vector<uint8_t>& covered, Dib& dib) {
  if (std::all_of(covered.begin(), covered.end(), [](uint8_t c) { return c != 0; })) return true;
  Dib bgra;
  if (!ExpandToBgra(dib, bgra)) return false;
  for (int y = 0; y < bgra.Height(); ++y) {
    uint8_t* row = bgra.TopRow(y);
    const uint8_t* cells = covered.data() + static_cast<size_t>(y) * static_cast<size_t>(bgra.Width());
    for (int x = 0; x < bgra.Width(); ++x) {
      if (cells[x] == 0) std::memset(row + 4 * x, 0, 4);
    }
  }
  dib = std::move(bgra);
  return true;
}

// What compositing frame `selected` of a file takes, from its records alone.
struct GifPlan {
  int count = 0;  // images whose data is complete
  int screenWidth = 0;
  int screenHeight = 0;
  int last = 0;  // the last image drawn
  int bitCount = 8;
  int background = 0;
  RGBQUAD backgroundColour{};
  std::vector<RGBQUAD> palette;  // the global table, for 8 bits
};

bool PlanFrame(const uint8_t* data, size_t size, int selected, GifPlan& plan) {
  if (data == nullptr || !HasGifSignature(data, size)) return false;
  GifInput scanInput{data, size, 0};
  GifHandle scan = OpenGif(scanInput);
  if (!scan) return false;
  const std::vector<ImageSummary> images = ScanImages(scan.get());
  const int count = static_cast<int>(images.size());
  if (count == 0 || selected < 0 || selected >= count) return false;
  plan.count = count;
  plan.screenWidth = scan->SWidth;
  plan.screenHeight = scan->SHeight;
  const ColorMapObject* global = scan->SColorMap;
  // Files without a global table that tile the screen with smaller images (the way more than 256 colours are
  // stored) are one picture: every index gives the screen after the last image.
  const bool tiled = global == nullptr && count > 1 && images[0].width != plan.screenWidth &&
                     images[0].height != plan.screenHeight;
  plan.last = tiled ? count - 1 : selected;
  bool trueColour = tiled || global == nullptr;
  for (int i = 0; i <= plan.last && !trueColour; ++i) trueColour = images[static_cast<size_t>(i)].localTable;
  plan.bitCount = trueColour ? 24 : 8;
  plan.background = global != nullptr && scan->SBackGroundColor < global->ColorCount ? scan->SBackGroundColor : 0;
  // Without a global table the background colour index means nothing; an empty screen is white.
  plan.backgroundColour = global != nullptr ? ColourAt(global, plan.background) : RGBQUAD{255, 255, 255, 0};
  if (!trueColour) {
    plan.palette.assign(256, RGBQUAD{0, 0, 0, 0});
    for (int i = 0; i < global->ColorCount && i < 256; ++i) plan.palette[static_cast<size_t>(i)] = ColourAt(global, i);
  }
  return true;
}

// Composites the plan's images into rows [top, top + rows) of the screen, each reached through rowAt.
bool CompositeBand(const uint8_t* data, size_t size, const GifPlan& plan, int top, int rows,
                   std::function<uint8_t*(int)> rowAt, std::vector<uint8_t>* covered) {
  Canvas canvas(Canvas::Band{plan.screenWidth, plan.screenHeight, top, rows, plan.bitCount, std::move(rowAt)},
                plan.background, plan.backgroundColour, covered);
  canvas.Fill(0, top, plan.screenWidth, rows);
  GifInput drawInput{data, size, 0};
  GifHandle draw = OpenGif(drawInput);
  return draw && Composite(draw.get(), plan.last, canvas);
}

bool Decode(const uint8_t* data, size_t size, bool keepAlpha, FrameInfo& info, Dib& out) {
  GifPlan plan;
  if (!PlanFrame(data, size, info.selectedFrame, plan)) return false;
  Dib dib;
  if (!AllocateDib(dib, plan.screenWidth, plan.screenHeight, plan.bitCount)) return false;
  if (!plan.palette.empty()) std::copy(plan.palette.begin(), plan.palette.end(), dib.palette.begin());
  std::vector<uint8_t> covered;
  try {
    if (keepAlpha) covered.assign(static_cast<size_t>(plan.screenWidth) * static_cast<size_t>(plan.screenHeight), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!CompositeBand(data, size, plan, 0, plan.screenHeight, [&dib](int y) { return dib.TopRow(y); },
                     keepAlpha ? &covered : nullptr)) {
    return false;
  }
  if (keepAlpha && !ApplyCoverage(covered, dib)) return false;

  info.frameCount = plan.count;
  out = std::move(dib);
  return true;
}

// Whether every image up to the plan's last one decodes to its last line: what compositing can fail on,
// checked without a screen to draw on.
bool ImagesDecode(const uint8_t* data, size_t size, const GifPlan& plan) {
  GifInput input{data, size, 0};
  GifHandle gif = OpenGif(input);
  if (!gif) return false;
  GraphicsControlBlock control = NoControl();
  std::vector<GifPixelType> line;
  for (int drawn = 0; drawn <= plan.last;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (Gif().getRecordType(gif.get(), &type) == GIF_ERROR) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif.get(), control)) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || Gif().getImageDesc(gif.get()) == GIF_ERROR) return false;
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) {
      if (!SkipImageData(gif.get())) return false;
    } else {
      line.resize(static_cast<size_t>(desc.Width));
      for (int row = 0; row < desc.Height; ++row) {
        if (Gif().getLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return false;
      }
    }
    ++drawn;
  }
  return true;
}

}  // namespace

bool StreamGif(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  GifPlan plan;
  if (!PlanFrame(data, size, info.selectedFrame, plan)) return false;
  if (!CheckStreamedFrameSize(plan.screenWidth, plan.screenHeight, plan.bitCount)) {
    if (reason != nullptr) {
      *reason = FrameSizeReason(plan.screenWidth, plan.screenHeight, plan.bitCount, kMaxStreamedFrameBytes);
    }
    return false;
  }
  RowFormat format{plan.screenWidth, plan.screenHeight, plan.bitCount, plan.palette};
  const size_t stride = format.Stride();
  const int bandRows = static_cast<int>(std::clamp<uint64_t>(kMaxBandBytes / stride, 1, uint64_t(plan.screenHeight)));
  std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[stride * static_cast<size_t>(bandRows)]);
  if (!band || !out.Start(format)) return false;
  // Each band draws every image again and keeps only its own rows: the screen is never held whole.
  for (int top = 0; top < plan.screenHeight; top += bandRows) {
    const int rows = std::min(bandRows, plan.screenHeight - top);
    std::memset(band.get(), 0, stride * static_cast<size_t>(rows));  // the rows' padding
    auto rowAt = [&band, stride](int y) { return band.get() + stride * static_cast<size_t>(y); };
    if (!CompositeBand(data, size, plan, top, rows, rowAt, nullptr)) return false;
    if (!out.Rows(band.get(), stride, static_cast<uint32_t>(rows))) return false;
  }
  info.frameCount = plan.count;
  return true;
}

ProbeResult ProbeGif(const uint8_t* data, size_t size, FileIndex&, FrameInfo& info, FrameFacts& facts) {
  if (data == nullptr || !HasGifSignature(data, size)) return ProbeResult::NotThisFormat;
  // The screen as the file's header states it, at the deepest it can be composited: the usual small screen is
  // left to the decoder before a single record is walked.
  auto screenBytes = [](int width, int height, int bitCount) {
    return static_cast<uint64_t>(RowFormat{width, 1, bitCount, {}}.Stride()) * static_cast<uint64_t>(height);
  };
  if (size < 10 || screenBytes(data[6] | data[7] << 8, data[8] | data[9] << 8, 24) <= kMaxWholeGifBytes) {
    return ProbeResult::NeedsDecoding;
  }
  GifPlan plan;
  if (!PlanFrame(data, size, info.selectedFrame, plan)) return ProbeResult::NeedsDecoding;
  if (screenBytes(plan.screenWidth, plan.screenHeight, plan.bitCount) <= kMaxWholeGifBytes) {
    return ProbeResult::NeedsDecoding;
  }
  if (!CheckStreamedFrameSize(plan.screenWidth, plan.screenHeight, plan.bitCount) ||
      !ImagesDecode(data, size, plan)) {
    return ProbeResult::NeedsDecoding;
  }
  facts = FrameFacts{FrameEncoding::Rows, plan.screenWidth, plan.screenHeight, {}};
  info.frameCount = plan.count;
  return ProbeResult::Described;
}

bool DecodeGif(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, false, info, out);
}

bool DecodeGifWithAlpha(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  return Decode(data, size, true, info, out);
}

}  // namespace imaging
