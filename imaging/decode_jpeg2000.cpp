// The JPEG 2000 family decoder: recognises JP2 files, J2K/JPC code streams, PGX, PNM and Sun raster by their
// first bytes and applies the component rule to whichever it finds. JP2 and code streams are decoded by
// OpenJPEG straight from memory, with its messages silenced (a load error is never shown).
#include <dlfcn.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/decoders.h"
#include "imaging/jpeg2000_family.h"
#include "imaging/row_stream.h"
#include "imaging/reader_support.h"
#include "options/shared_library.h"

namespace imaging {
namespace {

// OpenJPEG is opened the first time a JP2 file or code stream is read, so that runs without one do not load it
// at start-up. By its versioned name, as the package installs it.
constexpr const char* kOpenJpegName = "libopenjp2.so.7";

// One pointer per OpenJPEG entry point, each typed by decltype of the header's own declaration, so
// every call through it is checked against the header's prototype.
struct OpenJpegCalls {
  decltype(&opj_create_decompress) createDecompress = nullptr;
  decltype(&opj_decode) decode = nullptr;
  decltype(&opj_destroy_codec) destroyCodec = nullptr;
  decltype(&opj_end_decompress) endDecompress = nullptr;
  decltype(&opj_image_destroy) imageDestroy = nullptr;
  decltype(&opj_read_header) readHeader = nullptr;
  decltype(&opj_set_default_decoder_parameters) setDefaultDecoderParameters = nullptr;
  decltype(&opj_set_error_handler) setErrorHandler = nullptr;
  decltype(&opj_set_info_handler) setInfoHandler = nullptr;
  decltype(&opj_set_warning_handler) setWarningHandler = nullptr;
  decltype(&opj_setup_decoder) setupDecoder = nullptr;
  decltype(&opj_stream_create) streamCreate = nullptr;
  decltype(&opj_stream_destroy) streamDestroy = nullptr;
  decltype(&opj_stream_set_read_function) streamSetReadFunction = nullptr;
  decltype(&opj_stream_set_seek_function) streamSetSeekFunction = nullptr;
  decltype(&opj_stream_set_skip_function) streamSetSkipFunction = nullptr;
  decltype(&opj_stream_set_user_data) streamSetUserData = nullptr;
  decltype(&opj_stream_set_user_data_length) streamSetUserDataLength = nullptr;
  // True only when every pointer above was resolved; LoadOpenJpeg hands out the table only then,
  // so no call is ever made through a partly filled table.
  bool loaded = false;
};

// Opened once and kept for the life of the process; nullptr when the library is missing.
const OpenJpegCalls* LoadOpenJpeg() {
  static OpenJpegCalls calls;
  static std::once_flag once;
  // call_once runs the load on the first call only, even when several threads arrive together; a
  // failed dlopen is not retried, because the flag is spent either way.
  std::call_once(once, [] {
    // RTLD_NOW resolves all of the library's symbols at open, so an incomplete installation fails
    // here; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* library = dlopen(kOpenJpegName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    OpenJpegCalls& c = calls;
    // The && chain stops at the first ResolveSymbol that returns false, leaving loaded false even
    // if earlier pointers were already set.
    c.loaded = options::ResolveSymbol(library, "opj_create_decompress", c.createDecompress) &&
               options::ResolveSymbol(library, "opj_decode", c.decode) &&
               options::ResolveSymbol(library, "opj_destroy_codec", c.destroyCodec) &&
               options::ResolveSymbol(library, "opj_end_decompress", c.endDecompress) &&
               options::ResolveSymbol(library, "opj_image_destroy", c.imageDestroy) &&
               options::ResolveSymbol(library, "opj_read_header", c.readHeader) &&
               options::ResolveSymbol(library, "opj_set_default_decoder_parameters", c.setDefaultDecoderParameters) &&
               options::ResolveSymbol(library, "opj_set_error_handler", c.setErrorHandler) &&
               options::ResolveSymbol(library, "opj_set_info_handler", c.setInfoHandler) &&
               options::ResolveSymbol(library, "opj_set_warning_handler", c.setWarningHandler) &&
               options::ResolveSymbol(library, "opj_setup_decoder", c.setupDecoder) &&
               options::ResolveSymbol(library, "opj_stream_create", c.streamCreate) &&
               options::ResolveSymbol(library, "opj_stream_destroy", c.streamDestroy) &&
               options::ResolveSymbol(library, "opj_stream_set_read_function", c.streamSetReadFunction) &&
               options::ResolveSymbol(library, "opj_stream_set_seek_function", c.streamSetSeekFunction) &&
               options::ResolveSymbol(library, "opj_stream_set_skip_function", c.streamSetSkipFunction) &&
               options::ResolveSymbol(library, "opj_stream_set_user_data", c.streamSetUserData) &&
               options::ResolveSymbol(library, "opj_stream_set_user_data_length", c.streamSetUserDataLength);
  });
  return calls.loaded ? &calls : nullptr;
}

// The calls, once LoadOpenJpeg succeeded: everything that uses them runs inside ReadOpenJpeg, which checked it.
const OpenJpegCalls& Opj() { return *LoadOpenJpeg(); }

}  // namespace

namespace family {

// Exactly three components that agree in width, height and precision make a colour picture, and
// selectedFrame is then ignored. Anything else is shown as one grey component picked by
// selectedFrame. For example, four components, or three where one is subsampled to half width, go
// the grey way, and selectedFrame 1 picks the second.
bool ChooseComponent(const std::vector<ComponentShape>& components, int32_t selectedFrame, ComponentChoice& choice) {
  if (components.size() == 3) {
    const ComponentShape& a = components[0];
    const bool equal = std::all_of(components.begin(), components.end(), [&](const ComponentShape& c) {
      return c.width == a.width && c.height == a.height && c.precision == a.precision;
    });
    if (equal) {
      choice = ComponentChoice{true, 0};
      return true;
    }
  }
  // A negative index or one past the last component fails the decode, rather than falling back to
  // component 0.
  if (selectedFrame < 0 || static_cast<size_t>(selectedFrame) >= components.size()) return false;
  choice = ComponentChoice{false, selectedFrame};
  return true;
}

// Signed samples are first moved up by half the range, so for precision 8, -128 becomes 0 and 127
// becomes 255. A 12-bit sample drops its low 4 bits, so 4095 becomes 255. Precisions of 8 or less
// go through ScaleTo8, and a precision outside 1..31 yields 0.
uint8_t GreyLevel(int64_t sample, int precision, bool isSigned) {
  if (precision < 1 || precision > 31) return 0;
  if (isSigned) sample += int64_t{1} << (precision - 1);
  const int64_t maxValue = (int64_t{1} << precision) - 1;
  // The clamp catches samples outside the declared precision before they are shifted or scaled.
  sample = std::clamp<int64_t>(sample, 0, maxValue);
  if (precision > 8) return static_cast<uint8_t>(sample >> (precision - 8));
  return reader::ScaleTo8(static_cast<uint32_t>(sample), precision);
}

namespace {

// A cursor over the caller's buffer; pos runs from 0 to size, and size means the end of the data.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Copies what is left up to count, so size 100, pos 90 and count 32 return 10. At the end it
// returns (OPJ_SIZE_T)-1, which is OpenJPEG's end-of-stream value.
OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (source->pos >= source->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, source->size - source->pos);
  std::memcpy(buffer, source->data + source->pos, n);
  source->pos += n;
  return n;
}

// Both directions are clamped to the buffer, and the distance actually moved is returned: pos 5
// with count -8 moves back 5 and returns -5.
OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (count < 0) {
    const size_t back = std::min<size_t>(static_cast<size_t>(-count), source->pos);
    source->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(count), source->size - source->pos);
  source->pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

// An absolute seek may land exactly on size, which is the end; a negative position or one past the
// end fails.
OPJ_BOOL SeekMemory(OPJ_OFF_T pos, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (pos < 0 || static_cast<uint64_t>(pos) > source->size) return OPJ_FALSE;
  source->pos = static_cast<size_t>(pos);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// These deleters call through the loaded table, so they may only run after LoadOpenJpeg has
// succeeded, as it has inside ReadOpenJpeg.
struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { Opj().destroyCodec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { Opj().streamDestroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { Opj().imageDestroy(image); }
};

// Samples of one component, counted from the image grid and the component's subsampling.
int64_t ComponentExtent(uint32_t start, uint32_t end, uint32_t step) {
  // Counts the grid points divisible by step in [start, end) as ceil(end/step) - ceil(start/step).
  // Start 0, end 7, step 2 gives 4 - 0 = 4; start 1 gives 4 - 1 = 3. A zero step or an empty range
  // gives 0, which the caller rejects.
  if (step == 0 || end <= start) return 0;
  const int64_t s = step;
  return (int64_t{end} + s - 1) / s - (int64_t{start} + s - 1) / s;
}

// Columns of the palette box (pclr) inside a JP2 file's header box, 0 when there is none. OpenJPEG replaces the
// indexed component by that many full-size components after decoding, so they count toward the memory bound.
unsigned PaletteColumns(const uint8_t* data, size_t size) {
  // Walks the boxes of one level. A length of 1 means a 64-bit length follows the type, and 0
  // means the box runs to the end of the data. Every accepted length is at most what remains, so
  // at never passes n.
  auto findBox = [](const uint8_t* p, size_t n, uint32_t type, const uint8_t*& content, size_t& length) {
    size_t at = 0;
    while (n - at >= 8) {
      uint64_t boxLength = reader::Be32(p + at);
      const uint32_t boxType = reader::Be32(p + at + 4);
      size_t header = 8;
      if (boxLength == 1) {
        if (n - at < 16) return false;
        boxLength = (uint64_t{reader::Be32(p + at + 8)} << 32) | reader::Be32(p + at + 12);
        header = 16;
      } else if (boxLength == 0) {
        boxLength = n - at;
      }
      // A box shorter than its own header would give a negative content length, and one longer
      // than what remains would read past the data.
      if (boxLength < header || boxLength > n - at) return false;
      if (boxType == type) {
        content = p + at + header;
        length = static_cast<size_t>(boxLength) - header;
        return true;
      }
      at += static_cast<size_t>(boxLength);
    }
    return false;
  };
  const uint8_t* header = nullptr;
  size_t headerLength = 0;
  const uint8_t* palette = nullptr;
  size_t paletteLength = 0;
  if (!findBox(data, size, 0x6A703268 /* jp2h */, header, headerLength)) return 0;
  // The palette box starts with a 2-byte entry count followed by a 1-byte column count, so at
  // least 3 bytes are needed to read that column count.
  if (!findBox(header, headerLength, 0x70636C72 /* pclr */, palette, paletteLength) || paletteLength < 3) return 0;
  return palette[2];
}

// Clamps to 0..255 and rounds to nearest by adding 0.5 before truncating, so 127.6 becomes 128.
uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

}  // namespace

// Reads the header, bounds the memory the decode will take, decodes, and then turns the chosen
// component or the colour triple into a DIB. picture is written only once every step has
// succeeded.
bool ReadOpenJpeg(const uint8_t* data, size_t size, bool codeStream, int32_t selectedFrame, FamilyPicture& picture) {
  if (LoadOpenJpeg() == nullptr) {
    SetLastDecodeError(std::string(kOpenJpegName) + " (OpenJPEG) is missing or cannot be loaded");
    return false;
  }
  // source is declared before the stream, so it is destroyed after the stream, and the read
  // callbacks never see a dead cursor.
  MemorySource source{data, size, 0};
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(Opj().streamCreate(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return false;
  Opj().streamSetUserData(stream.get(), &source, nullptr);
  Opj().streamSetUserDataLength(stream.get(), size);
  Opj().streamSetReadFunction(stream.get(), ReadMemory);
  Opj().streamSetSkipFunction(stream.get(), SkipMemory);
  Opj().streamSetSeekFunction(stream.get(), SeekMemory);

  // OPJ_CODEC_J2K reads a bare code stream and OPJ_CODEC_JP2 reads the boxed file format.
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(Opj().createDecompress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  if (!codec) return false;
  Opj().setInfoHandler(codec.get(), Quiet, nullptr);
  Opj().setWarningHandler(codec.get(), Quiet, nullptr);
  Opj().setErrorHandler(codec.get(), Quiet, nullptr);
  opj_dparameters_t parameters;
  Opj().setDefaultDecoderParameters(&parameters);
  if (!Opj().setupDecoder(codec.get(), &parameters)) return false;

  opj_image_t* raw = nullptr;
  // A failed header read may still have produced an image, which is released here because it is
  // not yet owned by a unique_ptr.
  if (!Opj().readHeader(stream.get(), codec.get(), &raw)) {
    Opj().imageDestroy(raw);
    return false;
  }
  std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
  if (image->numcomps == 0 || image->comps == nullptr) return false;
  // OpenJPEG keeps 4 bytes per sample of every component; the header's sizes must keep that within the frame
  // limit before it allocates anything.
  // A palette expands the first component into its columns.
  const uint64_t paletteColumns = codeStream ? 0 : PaletteColumns(data, size);
  // The sum is checked after each component, so the loop stops as soon as the bound is crossed.
  // With 3 palette columns, a 1000 by 1000 first component counts 4,000,000 samples.
  uint64_t samples = 0;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    const int64_t w = ComponentExtent(image->x0, image->x1, c.dx);
    const int64_t h = ComponentExtent(image->y0, image->y1, c.dy);
    if (w <= 0 || h <= 0) return false;
    const uint64_t copies = (i == 0 && paletteColumns > 0) ? 1 + paletteColumns : 1;
    samples += copies * static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (samples > kMaxFrameBytes / 4) return false;
  }
  // opj_end_decompress must also succeed, so a stream that fails while it is being finished is
  // refused as well.
  if (!Opj().decode(codec.get(), stream.get(), image.get()) || !Opj().endDecompress(codec.get(), stream.get())) {
    return false;
  }

  std::vector<ComponentShape> shapes;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    // The shapes come from the decoded sizes, which can differ from the header's. A component with
    // no data or an empty size ends the decode.
    if (c.data == nullptr || c.w == 0 || c.h == 0) return false;
    shapes.push_back(ComponentShape{c.w, c.h, static_cast<int>(c.prec)});
  }
  ComponentChoice choice;
  if (!ChooseComponent(shapes, selectedFrame, choice)) return false;

  Dib dib;
  if (choice.colour) {
    const opj_image_comp_t* c = image->comps;
    // Component 0's size serves for all three, which ChooseComponent has already checked are
    // equal.
    if (!AllocateDib(dib, c[0].w, c[0].h, 24)) return false;
    // Only sYCC is converted; every other colour space is taken as the three colour channels in
    // component order.
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
    for (uint32_t y = 0; y < c[0].h; ++y) {
      uint8_t* row = dib.TopRow(static_cast<int>(y));
      for (uint32_t x = 0; x < c[0].w; ++x) {
        const size_t at = static_cast<size_t>(y) * c[0].w + x;
        uint8_t v[3];
        // Each component is brought to 8 bits first, so the YCC arithmetic works in 0..255 with
        // chroma centred on 128.
        for (int k = 0; k < 3; ++k) v[k] = GreyLevel(c[k].data[at], static_cast<int>(c[k].prec), c[k].sgnd != 0);
        if (ycc) {
          const double yy = v[0], cb = v[1] - 128.0, cr = v[2] - 128.0;
          // For example, Y 100, Cb 128 and Cr 178 (cr = 50) give 170 and 64 for the first two
          // channels, and 100 for the third.
          reader::PutBgr(row, x, ClampByte(yy + 1.402 * cr), ClampByte(yy - 0.344136 * cb - 0.714136 * cr),
                         ClampByte(yy + 1.772 * cb));
        } else {
          reader::PutBgr(row, x, v[0], v[1], v[2]);
        }
      }
    }
  } else {
    // The grey path decodes a single component: the one selectedFrame picked, at that component's
    // own size.
    const opj_image_comp_t& c = image->comps[choice.component];
    if (!AllocateDib(dib, c.w, c.h, 8)) return false;
    reader::SetGreyPalette(dib);
    for (uint32_t y = 0; y < c.h; ++y) {
      uint8_t* row = dib.TopRow(static_cast<int>(y));
      const OPJ_INT32* src = c.data + static_cast<size_t>(y) * c.w;
      for (uint32_t x = 0; x < c.w; ++x) row[x] = GreyLevel(src[x], static_cast<int>(c.prec), c.sgnd != 0);
    }
  }
  picture.dib = std::move(dib);
  picture.colour = choice.colour;
  // This is the total number of components, even when only one of them was decoded;
  // ApplyClassification reports it as the frame count.
  picture.componentCount = static_cast<int32_t>(image->numcomps);
  return true;
}

}  // namespace family

namespace {

enum class FamilyMember { None, Jp2, CodeStream, SunRaster, Pgx, Pnm };

// Which of the family's formats the data is, by its signature.
FamilyMember Identify(const uint8_t* data, size_t size) {
  // The JP2 signature box takes 12 bytes, so it is only tested when the data is at least that
  // long; the other signatures need 4 bytes or fewer.
  static constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr uint8_t kCodeStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  static constexpr uint8_t kSunRaster[4] = {0x59, 0xA6, 0x6A, 0x95};
  if (data == nullptr || size < 4) return FamilyMember::None;
  if (size >= sizeof kJp2Signature && std::equal(kJp2Signature, kJp2Signature + 12, data)) return FamilyMember::Jp2;
  if (std::equal(kCodeStream, kCodeStream + 4, data)) return FamilyMember::CodeStream;
  if (std::equal(kSunRaster, kSunRaster + 4, data)) return FamilyMember::SunRaster;
  if (data[0] == 'P' && data[1] == 'G') return FamilyMember::Pgx;
  // PG is tested before P1 to P6, but the two tests cannot both match, since G is not a digit.
  if (data[0] == 'P' && data[1] >= '1' && data[1] <= '6') return FamilyMember::Pnm;
  return FamilyMember::None;
}

// In a grey picture each component counts as a frame, so four components report four frames; a
// colour picture leaves frameCount as it was.
void ApplyClassification(const family::FamilyPicture& picture, FrameInfo& info) {
  if (!picture.colour) info.frameCount = picture.componentCount;
}

}  // namespace

// Dispatches on the signature alone; info and out change only when the chosen reader succeeds.
bool DecodeJpeg2000Family(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  family::FamilyPicture picture;
  bool ok = false;
  switch (Identify(data, size)) {
    case FamilyMember::None:
      return false;
    case FamilyMember::Jp2:
      ok = family::ReadOpenJpeg(data, size, false, info.selectedFrame, picture);
      break;
    case FamilyMember::CodeStream:
      ok = family::ReadOpenJpeg(data, size, true, info.selectedFrame, picture);
      break;
    case FamilyMember::SunRaster:
      ok = family::ReadSunRaster(data, size, info.selectedFrame, picture);
      break;
    case FamilyMember::Pgx:
      ok = family::ReadPgx(data, size, info.selectedFrame, picture);
      break;
    case FamilyMember::Pnm:
      ok = family::ReadPnm(data, size, info.selectedFrame, picture);
      break;
  }
  if (!ok) return false;
  out = std::move(picture.dib);
  ApplyClassification(picture, info);
  return true;
}

// The family's other formats are refused without a reason: nothing about them is known before a decode, so a
// reason could not tell a frame too large from a damaged one.
bool StreamJpeg2000Family(const uint8_t* data, size_t size, FrameInfo& info, RowConsumer& out, std::string* reason) {
  // Only PNM can be streamed; every other member, and data that is not in the family at all,
  // returns false here.
  if (Identify(data, size) != FamilyMember::Pnm) return false;
  family::FamilyPicture picture;
  if (!family::StreamPnm(data, size, info.selectedFrame, out, reason, picture)) return false;
  ApplyClassification(picture, info);
  return true;
}

}  // namespace imaging
