/*
 * Decodes 12-bit JPEG streams with FFmpeg's MJPEG decoder. libavcodec is loaded at run time and
 * its functions are resolved once. JpegSamplePrecision reads the precision byte of the first frame
 * header, so a caller can choose this path. DecodeJpeg12Stream then allocates a decoder session,
 * sends the whole stream as one packet, and rejects frames that are the wrong size or flagged
 * damaged. StoreFrame converts the decoded 16-bit planar samples to 8-bit grey or RGB rows.
 */
#include "imaging/jpeg12_stream.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

#include "imaging/decoders.h"
#include "options/shared_library.h"

namespace imaging {

namespace {

// The library is looked up by the major version the program was built against, whose structures it uses.
constexpr const char* kAvcodecName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

// The function pointers take their types from the headers' declarations, so each call matches the
// signatures of the build. `loaded` is set only when every symbol resolves.
struct Avcodec {
  decltype(&avcodec_find_decoder) findDecoder = nullptr;
  decltype(&avcodec_alloc_context3) allocContext = nullptr;
  decltype(&avcodec_open2) open = nullptr;
  decltype(&avcodec_free_context) freeContext = nullptr;
  decltype(&avcodec_send_packet) sendPacket = nullptr;
  decltype(&avcodec_receive_frame) receiveFrame = nullptr;
  decltype(&av_packet_alloc) packetAlloc = nullptr;
  decltype(&av_packet_free) packetFree = nullptr;
  decltype(&av_frame_alloc) frameAlloc = nullptr;
  decltype(&av_frame_free) frameFree = nullptr;
  decltype(&av_log_set_level) setLogLevel = nullptr;
  bool loaded = false;
};

// Loaded once and kept for the life of the process; nullptr when the library is missing.
const Avcodec* LoadAvcodec() {
  static Avcodec avcodec;
  static std::once_flag once;
  // call_once makes concurrent first callers resolve the library once. The handle is never closed,
  // so the resolved pointers stay valid.
  std::call_once(once, [] {
    void* library = dlopen(kAvcodecName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    Avcodec& a = avcodec;
    a.loaded = options::ResolveSymbol(library, "avcodec_find_decoder", a.findDecoder) &&
               options::ResolveSymbol(library, "avcodec_alloc_context3", a.allocContext) &&
               options::ResolveSymbol(library, "avcodec_open2", a.open) &&
               options::ResolveSymbol(library, "avcodec_free_context", a.freeContext) &&
               options::ResolveSymbol(library, "avcodec_send_packet", a.sendPacket) &&
               options::ResolveSymbol(library, "avcodec_receive_frame", a.receiveFrame) &&
               options::ResolveSymbol(library, "av_packet_alloc", a.packetAlloc) &&
               options::ResolveSymbol(library, "av_packet_free", a.packetFree) &&
               options::ResolveSymbol(library, "av_frame_alloc", a.frameAlloc) &&
               options::ResolveSymbol(library, "av_frame_free", a.frameFree) &&
               options::ResolveSymbol(library, "av_log_set_level", a.setLogLevel);
    // The library would otherwise print its complaints about damaged files on standard error.
    if (a.loaded) a.setLogLevel(AV_LOG_QUIET);
  });
  // A library with any unresolved symbol counts as missing.
  return avcodec.loaded ? &avcodec : nullptr;
}

// Owns the decoder context, packet and frame, so every early return in DecodeJpeg12Stream releases
// whatever was allocated. The free functions take the address of each pointer.
struct Session {
  const Avcodec& a;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  explicit Session(const Avcodec& avcodec) : a(avcodec) {}
  ~Session() {
    a.frameFree(&frame);
    a.packetFree(&packet);
    a.freeContext(&context);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// A 16-bit sample (FFmpeg widens 12-bit samples to 16 bits) as 8 bits, rounded.
uint8_t To8(double sample16) {
  // The YCbCr conversion can produce values outside the 16-bit range, so values are clamped first.
  // Adding half the divisor rounds to nearest: 65535 gives 255.5, which truncates to 255, and
  // 32768 gives about 128.005, which becomes 128.
  const double clamped = std::clamp(sample16, 0.0, 65535.0);
  return static_cast<uint8_t>((clamped * 255.0 + 32767.5) / 65535.0);
}

uint16_t Sample(const AVFrame& frame, int plane, uint32_t x, uint32_t y) {
  uint16_t value;
  // linesize is in bytes and each sample is 2 bytes. memcpy reads the sample in host byte order
  // and needs no alignment.
  std::memcpy(&value, frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane] + 2 * x, 2);
  return value;
}

// Chroma subsampling of the 16-bit planar layouts the decoder gives 12-bit data in; false for any other.
bool PlanarLayout(int format, bool& ycbcr, int& shiftX, int& shiftY, int& planes) {
  ycbcr = true;
  shiftX = shiftY = 0;
  planes = 3;
  switch (format) {
    case AV_PIX_FMT_GRAY16: planes = 1; return true;
    case AV_PIX_FMT_YUV444P16: return true;
    case AV_PIX_FMT_YUV422P16: shiftX = 1; return true;
    // For 4:2:0, a shift of 1 in both directions makes pixel (5, 3) read its chroma at (2, 1).
    case AV_PIX_FMT_YUV420P16: shiftX = shiftY = 1; return true;
    case AV_PIX_FMT_GBRP16: ycbcr = false; return true;
    default: return false;
  }
}

// Copies the decoded frame into `pixels` as 8-bit grey or RGB; YCbCr is converted the way JFIF defines it.
bool StoreFrame(const AVFrame& frame, uint32_t width, uint32_t height, int components, std::vector<uint8_t>& pixels,
                std::string& reason) {
  bool ycbcr = false;
  int shiftX = 0, shiftY = 0, planes = 0;
  if (!PlanarLayout(frame.format, ycbcr, shiftX, shiftY, planes)) {
    reason = "12-bit JPEG data in an unsupported sample layout";
    return false;
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = pixels.data() + static_cast<size_t>(y) * width * static_cast<size_t>(components);
    for (uint32_t x = 0; x < width; ++x) {
      double red, green, blue;
      if (planes == 1) {
        red = green = blue = Sample(frame, 0, x, y);
      } else if (ycbcr) {
        const double luma = Sample(frame, 0, x, y);
        // The chroma planes centre on 32768, so subtracting it gives the signed difference the
        // JFIF equations expect.
        const double cb = Sample(frame, 1, x >> shiftX, y >> shiftY) - 32768.0;
        const double cr = Sample(frame, 2, x >> shiftX, y >> shiftY) - 32768.0;
        red = luma + 1.402 * cr;
        green = luma - 0.344136 * cb - 0.714136 * cr;
        blue = luma + 1.772 * cb;
      } else {  // planes in the order green, blue, red
        green = Sample(frame, 0, x, y);
        blue = Sample(frame, 1, x, y);
        red = Sample(frame, 2, x, y);
      }
      if (components == 1) {
        // Grey input passes straight through; colour becomes grey with the 0.299/0.587/0.114 luma
        // weights.
        out[x] = To8(planes == 1 ? red : 0.299 * red + 0.587 * green + 0.114 * blue);
      } else {
        out[3 * x] = To8(red);
        out[3 * x + 1] = To8(green);
        out[3 * x + 2] = To8(blue);
      }
    }
  }
  return true;
}

}  // namespace

// Walks the marker segments that follow the start-of-image marker. It returns the precision byte
// of the first frame header, or 0 when the stream is malformed or a scan comes first. For example,
// FF D8 FF C0 00 11 0C gives 12.
int JpegSamplePrecision(const std::vector<uint8_t>& stream) {
  const size_t size = stream.size();
  if (size < 4 || stream[0] != 0xFF || stream[1] != 0xD8) return 0;
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (stream[pos] != 0xFF) return 0;
    const uint8_t marker = stream[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const size_t length = (static_cast<size_t>(stream[pos + 2]) << 8) | stream[pos + 3];
    // C4, C8 and CC fall inside the frame-header range but are not frame headers, so they are
    // skipped like any other segment.
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) return pos + 4 < size ? stream[pos + 4] : 0;
    // The length counts its own two bytes, so a value below 2 cannot describe a segment.
    if (marker == 0xDA || length < 2) return 0;  // a scan before any frame header
    // Skips the 2 marker bytes and the segment, whose length already includes the length field.
    pos += 2 + length;
  }
  return 0;
}

bool DecodeJpeg12Stream(const std::vector<uint8_t>& stream, uint32_t width, uint32_t height, int components,
                        std::vector<uint8_t>& pixels, std::string& reason) {
  const Avcodec* avcodec = LoadAvcodec();
  if (avcodec == nullptr) {
    reason = std::string("12-bit JPEG data is not supported (") + kAvcodecName + " cannot be loaded)";
    return false;
  }
  reason = "12-bit JPEG data cannot be decoded";
  const Avcodec& a = *avcodec;
  const AVCodec* codec = a.findDecoder(AV_CODEC_ID_MJPEG);
  // The bound keeps the stream size plus padding within the int that the packet's size field
  // holds.
  if (codec == nullptr || stream.empty() || stream.size() > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
    return false;
  std::vector<uint8_t> padded;
  try {
    // The zeroed tail after the stream is the input padding that FFmpeg's bitstream readers may
    // read past the end of the data.
    padded.assign(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pixels.assign(static_cast<size_t>(width) * height * static_cast<size_t>(components), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::copy(stream.begin(), stream.end(), padded.begin());

  Session session(a);
  session.context = a.allocContext(codec);
  session.packet = a.packetAlloc();
  session.frame = a.frameAlloc();
  // The Session destructor frees whichever of the three allocations succeeded.
  if (session.context == nullptr || session.packet == nullptr || session.frame == nullptr) return false;
  // One thread, no concealment of damaged data, and no frame beyond the frame size limit (the decoder counts its
  // padded buffers, so the picture's own size would be too tight); the size is checked against the file's below.
  session.context->thread_count = 1;
  session.context->err_recognition = AV_EF_EXPLODE;
  session.context->max_pixels = static_cast<int64_t>(kMaxFrameBytes / 3);
  if (a.open(session.context, codec, nullptr) < 0) return false;
  session.packet->data = padded.data();
  // The packet's size excludes the padding.
  session.packet->size = static_cast<int>(stream.size());
  if (a.sendPacket(session.context, session.packet) < 0) return false;
  int status = a.receiveFrame(session.context, session.frame);
  // EAGAIN means the decoder wants more input before it gives a frame. Sending a null packet
  // starts draining, which releases the buffered frame.
  if (status == AVERROR(EAGAIN)) {
    if (a.sendPacket(session.context, nullptr) < 0) return false;
    status = a.receiveFrame(session.context, session.frame);
  }
  if (status < 0) return false;
  const AVFrame& frame = *session.frame;
  // The decoded size must equal the width and height the caller expects, so the caller's pixel
  // buffer and the frame agree.
  if (frame.width != static_cast<int>(width) || frame.height != static_cast<int>(height) ||
      (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0) {
    return false;
  }
  // StoreFrame sets its own reason when it rejects the sample layout; any other failure keeps the
  // generic reason set above.
  if (!StoreFrame(frame, width, height, components, pixels, reason)) return false;
  reason.clear();
  return true;
}

}  // namespace imaging
