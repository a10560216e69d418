// MNG and JNG through libmng, played on a virtual clock: every timer the animation asks for elapses at once, so
// playing to the end takes only the decoding time. A frame is a picture the animation shows before it waits;
// frame n is the canvas at the n-th such pause, over a white background, at 24 bits. JNG pictures libmng
// refuses are read directly (jng_pictures.cpp).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

// The platform types come first: libmng pulls in jpeglib.h, which defines TRUE and FALSE as macros only where
// they are not yet taken.
#include "imaging/decoders.h"
#include "imaging/jng_pictures.h"
#include "options/shared_library.h"

#include <libmng.h>
#include <zlib.h>

namespace imaging {

namespace {

// libmng is opened the first time an MNG or JNG file is played, so that runs without one do not load it at
// start-up. By the interface version the program was built against, as the package installs it.
#define TESSALY_STRINGIFY_VERSION(n) #n
#define TESSALY_LIBMNG_NAME(n) "libmng.so." TESSALY_STRINGIFY_VERSION(n)
constexpr const char* kLibmngName = TESSALY_LIBMNG_NAME(MNG_VERSION_SO);

struct LibmngCalls {
  decltype(&mng_cleanup) cleanup = nullptr;
  decltype(&mng_display_resume) displayResume = nullptr;
  decltype(&mng_get_userdata) getUserdata = nullptr;
  decltype(&mng_initialize) initialize = nullptr;
  decltype(&mng_readdisplay) readdisplay = nullptr;
  decltype(&mng_set_bgcolor) setBgcolor = nullptr;
  decltype(&mng_set_canvasstyle) setCanvasstyle = nullptr;
  decltype(&mng_setcb_closestream) setcbClosestream = nullptr;
  decltype(&mng_setcb_getcanvasline) setcbGetcanvasline = nullptr;
  decltype(&mng_setcb_gettickcount) setcbGettickcount = nullptr;
  decltype(&mng_setcb_openstream) setcbOpenstream = nullptr;
  decltype(&mng_setcb_processheader) setcbProcessheader = nullptr;
  decltype(&mng_setcb_processmend) setcbProcessmend = nullptr;
  decltype(&mng_setcb_readdata) setcbReaddata = nullptr;
  decltype(&mng_setcb_refresh) setcbRefresh = nullptr;
  decltype(&mng_setcb_settimer) setcbSettimer = nullptr;
  bool loaded = false;
};

// Opened once and kept for the life of the process; nullptr when the library is missing.
const LibmngCalls* LoadLibmng() {
  static LibmngCalls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(kLibmngName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    LibmngCalls& c = calls;
    c.loaded = options::ResolveSymbol(library, "mng_cleanup", c.cleanup) &&
               options::ResolveSymbol(library, "mng_display_resume", c.displayResume) &&
               options::ResolveSymbol(library, "mng_get_userdata", c.getUserdata) &&
               options::ResolveSymbol(library, "mng_initialize", c.initialize) &&
               options::ResolveSymbol(library, "mng_readdisplay", c.readdisplay) &&
               options::ResolveSymbol(library, "mng_set_bgcolor", c.setBgcolor) &&
               options::ResolveSymbol(library, "mng_set_canvasstyle", c.setCanvasstyle) &&
               options::ResolveSymbol(library, "mng_setcb_closestream", c.setcbClosestream) &&
               options::ResolveSymbol(library, "mng_setcb_getcanvasline", c.setcbGetcanvasline) &&
               options::ResolveSymbol(library, "mng_setcb_gettickcount", c.setcbGettickcount) &&
               options::ResolveSymbol(library, "mng_setcb_openstream", c.setcbOpenstream) &&
               options::ResolveSymbol(library, "mng_setcb_processheader", c.setcbProcessheader) &&
               options::ResolveSymbol(library, "mng_setcb_processmend", c.setcbProcessmend) &&
               options::ResolveSymbol(library, "mng_setcb_readdata", c.setcbReaddata) &&
               options::ResolveSymbol(library, "mng_setcb_refresh", c.setcbRefresh) &&
               options::ResolveSymbol(library, "mng_setcb_settimer", c.setcbSettimer);
  });
  return calls.loaded ? &calls : nullptr;
}

// The calls, once LoadLibmng succeeded: everything below runs after DecodeMng checked it.
const LibmngCalls& Mng() { return *LoadLibmng(); }

// An animation that never ends (a loop without limit) is counted up to here.
constexpr int kMaxFrames = 10000;

struct MngPlayback {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int32_t wanted = 0;      // the frame to keep
  Dib canvas;              // what the animation currently shows
  Dib kept;                // the wanted frame, once it was shown
  bool haveKept = false;
  bool refused = false;    // the canvas size broke the size rule
  bool dirty = false;      // the canvas changed since the last frame was counted
  bool ended = false;      // the stream's end was reached once
  int frames = 0;
  uint32_t clockMs = 0;
};

MngPlayback& PlaybackOf(mng_handle handle) { return *static_cast<MngPlayback*>(Mng().getUserdata(handle)); }

// libmng's memory callbacks carry no user data, so the blocks of the playback running on this thread are
// registered here. libmng does not free every block of an image shown with a frame delay when it is cleaned
// up; whatever is still registered afterwards is freed by the registry.
class BlockRegistry {
 public:
  BlockRegistry() { current_ = this; }
  ~BlockRegistry() {
    for (void* block : blocks_) std::free(block);
    current_ = nullptr;
  }
  BlockRegistry(const BlockRegistry&) = delete;
  BlockRegistry& operator=(const BlockRegistry&) = delete;

  static void* Allocate(size_t length) {
    void* block = std::calloc(1, length);
    if (block == nullptr || current_ == nullptr) return block;
    try {
      current_->blocks_.insert(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
    return block;
  }
  static void Release(void* block) {
    if (current_ != nullptr) current_->blocks_.erase(block);
    std::free(block);
  }

 private:
  static thread_local BlockRegistry* current_;
  std::unordered_set<void*> blocks_;
};
thread_local BlockRegistry* BlockRegistry::current_ = nullptr;

mng_ptr MNG_DECL Allocate(mng_size_t length) {
  // libmng expects zeroed memory; a single block larger than two frames at the limit is a hostile size.
  if (length == 0 || length > 2 * kMaxFrameBytes) return nullptr;
  return BlockRegistry::Allocate(length);
}
void MNG_DECL Release(mng_ptr pointer, mng_size_t) { BlockRegistry::Release(pointer); }

mng_bool MNG_DECL OpenStream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL CloseStream(mng_handle) { return MNG_TRUE; }

mng_bool MNG_DECL ReadData(mng_handle handle, mng_ptr buffer, mng_uint32 length, mng_uint32p read) {
  MngPlayback& playback = PlaybackOf(handle);
  const size_t n = std::min<size_t>(length, playback.size - playback.pos);
  std::memcpy(buffer, playback.data + playback.pos, n);
  playback.pos += n;
  *read = static_cast<mng_uint32>(n);
  return MNG_TRUE;
}

mng_bool MNG_DECL ProcessHeader(mng_handle handle, mng_uint32 width, mng_uint32 height) {
  MngPlayback& playback = PlaybackOf(handle);
  if (!AllocateDib(playback.canvas, width, height, 24)) {
    playback.refused = true;
    return MNG_FALSE;
  }
  std::memset(playback.canvas.bits.data(), 0xFF, playback.canvas.bits.size());
  return MNG_TRUE;
}

mng_ptr MNG_DECL CanvasLine(mng_handle handle, mng_uint32 line) {
  MngPlayback& playback = PlaybackOf(handle);
  if (line >= static_cast<mng_uint32>(playback.canvas.Height())) return nullptr;
  return playback.canvas.TopRow(static_cast<int>(line));
}

mng_bool MNG_DECL Refresh(mng_handle handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  PlaybackOf(handle).dirty = true;
  return MNG_TRUE;
}

mng_uint32 MNG_DECL TickCount(mng_handle handle) { return PlaybackOf(handle).clockMs; }

mng_bool MNG_DECL SetTimer(mng_handle handle, mng_uint32 delayMs) {
  PlaybackOf(handle).clockMs += delayMs;
  return MNG_TRUE;
}

mng_bool MNG_DECL ProcessEnd(mng_handle handle, mng_uint32, mng_uint32) {
  PlaybackOf(handle).ended = true;
  return MNG_TRUE;
}

// Counts the picture on the canvas as a frame when it changed since the last one, keeping it when wanted.
bool CountFrame(MngPlayback& playback) {
  if (!playback.dirty) return true;
  playback.dirty = false;
  if (playback.frames == playback.wanted) {
    try {
      playback.kept = playback.canvas;
    } catch (const std::bad_alloc&) {
      return false;
    }
    playback.haveKept = true;
  }
  ++playback.frames;
  return true;
}

bool HasMngSignature(const uint8_t* data, size_t size) {
  static const uint8_t kMng[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t kJng[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && (std::memcmp(data, kMng, 8) == 0 || std::memcmp(data, kJng, 8) == 0);
}

// Some writers give JNG files without alpha (colour types 8 and 10) an alpha sample depth of 8 anyway, which
// libmng refuses as an invalid bit depth although the picture is intact. Such a header is corrected in a copy
// of the file: the alpha fields become 0 and the chunk's CRC is recomputed. False when nothing needed it.
bool CorrectJngHeader(const uint8_t* data, size_t size, std::vector<uint8_t>& corrected) {
  // Signature (8), chunk length (4), "JHDR" (4), 16 data bytes, CRC (4).
  constexpr size_t kData = 16;
  if (size < 8 + 8 + kData + 4 || data[0] != 0x8B || std::memcmp(data + 12, "JHDR", 4) != 0) return false;
  const uint8_t* fields = data + 16;
  const uint8_t colourType = fields[8];
  const bool anyAlphaField = fields[12] != 0 || fields[13] != 0 || fields[14] != 0 || fields[15] != 0;
  if ((colourType != 8 && colourType != 10) || !anyAlphaField) return false;
  corrected.assign(data, data + size);
  std::memset(corrected.data() + 16 + 12, 0, 4);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), corrected.data() + 12, 4 + kData);
  uint8_t* crcBytes = corrected.data() + 16 + kData;
  crcBytes[0] = static_cast<uint8_t>(crc >> 24);
  crcBytes[1] = static_cast<uint8_t>(crc >> 16);
  crcBytes[2] = static_cast<uint8_t>(crc >> 8);
  crcBytes[3] = static_cast<uint8_t>(crc);
  return true;
}

// The sample depth field of a JNG's header (8, 12, or 20 for an 8-bit image followed by a 12-bit one); 0 when the
// file does not start with a JHDR chunk.
int JngSampleDepth(const uint8_t* data, size_t size) {
  // Signature (8), chunk length (4), "JHDR" (4), width and height (8), colour type (1), sample depth (1).
  if (size < 26 || std::memcmp(data + 12, "JHDR", 4) != 0) return 0;
  return data[25];
}

struct MngCloser {
  void operator()(mng_handle handle) const { Mng().cleanup(&handle); }
};

// Plays the file with libmng up to the selected frame.
bool PlayWithLibmng(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  const LibmngCalls* mng = LoadLibmng();
  if (mng == nullptr) return false;
  std::unique_ptr<MngPlayback> playback(new (std::nothrow) MngPlayback);
  if (!playback) return false;
  std::vector<uint8_t> corrected;
  if (CorrectJngHeader(data, size, corrected)) {
    data = corrected.data();
    size = corrected.size();
  }
  playback->data = data;
  playback->size = size;
  playback->wanted = info.selectedFrame;

  BlockRegistry blocks;  // outlives the handle
  mng_handle raw = mng->initialize(playback.get(), Allocate, Release, MNG_NULL);
  if (raw == MNG_NULL) return false;
  std::unique_ptr<std::remove_pointer_t<mng_handle>, MngCloser> handle(raw);
  if (mng->setcbOpenstream(raw, OpenStream) != MNG_NOERROR || mng->setcbClosestream(raw, CloseStream) != MNG_NOERROR ||
      mng->setcbReaddata(raw, ReadData) != MNG_NOERROR || mng->setcbProcessheader(raw, ProcessHeader) != MNG_NOERROR ||
      mng->setcbGetcanvasline(raw, CanvasLine) != MNG_NOERROR || mng->setcbRefresh(raw, Refresh) != MNG_NOERROR ||
      mng->setcbGettickcount(raw, TickCount) != MNG_NOERROR || mng->setcbSettimer(raw, SetTimer) != MNG_NOERROR ||
      mng->setcbProcessmend(raw, ProcessEnd) != MNG_NOERROR ||
      mng->setCanvasstyle(raw, MNG_CANVAS_BGR8) != MNG_NOERROR ||
      mng->setBgcolor(raw, 0xFFFF, 0xFFFF, 0xFFFF) != MNG_NOERROR) {
    return false;
  }

  mng_retcode status = mng->readdisplay(raw);
  while (status == MNG_NEEDTIMERWAIT) {
    if (!CountFrame(*playback)) return false;
    if (playback->ended || playback->frames >= kMaxFrames) break;
    status = mng->displayResume(raw);
  }
  if (playback->refused || playback->canvas.bits.empty()) return false;
  if (status == MNG_NOERROR && !CountFrame(*playback)) return false;
  // A damaged tail still leaves the frames shown before it; a file whose first picture never appears has none.
  if (playback->frames == 0 && status == MNG_NOERROR) {
    playback->dirty = true;
    if (!CountFrame(*playback)) return false;
  }
  if (!playback->haveKept) return false;

  info.frameCount = playback->frames;
  out = std::move(playback->kept);
  return true;
}

}  // namespace

bool DecodeMng(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  if (data == nullptr || !HasMngSignature(data, size) || info.selectedFrame < 0) return false;
  const bool jng = data[0] == 0x8B;
  // libmng here is built for 8-bit JPEG data: it refuses 12-bit data or shows it blank, and shows a file that
  // holds both an 8-bit and a 12-bit image blank too. Those JNGs are read directly.
  const bool wideSamples = jng && (JngSampleDepth(data, size) == 12 || JngSampleDepth(data, size) == 20);
  if (!jng && LoadLibmng() == nullptr) {
    SetLastDecodeError(std::string(kLibmngName) + " (libmng) is missing or cannot be loaded");
    return false;
  }
  if (!wideSamples && PlayWithLibmng(data, size, info, out)) {
    if (jng) SetLastDecodeError({});
    return true;
  }
  // A JNG is one picture; what libmng cannot show of it (a progressive JPEG alpha channel, 12-bit JPEG data) is
  // read directly, and when that fails too its reason is kept for the error report.
  if (!jng || info.selectedFrame != 0) return false;
  Dib dib;
  std::string reason;
  if (!DecodeJngPicture(data, size, dib, reason)) {
    SetLastDecodeError(reason);
    return false;
  }
  SetLastDecodeError({});
  info.frameCount = 1;
  out = std::move(dib);
  return true;
}

}  // namespace imaging
