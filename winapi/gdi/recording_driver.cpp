/*
 * Sits in front of another print driver, or none, and writes one text line for each call it
 * receives, so a job can be read and compared as a trace. Each hook forwards through next_'s
 * public calls, then hands the line and the result to Record. Record appends any failure message,
 * optionally echoes the line to a file and keeps it in lines_. FormatPageOp reduces each page
 * record to its kind, sizes, matrix and CRC-32 checksums of its pixels or bytes, with numbers
 * printed to three decimals.
 */
#include "winapi/gdi/recording_driver.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdarg>
#include <type_traits>

namespace gdi {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 characters is cut short by vsnprintf, and the result is still terminated.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// -0.000 and 0.000 must read the same in a trace.
double Clean(double v) { return v == 0 || (v > -0.0005 && v < 0.0005) ? 0.0 : v; }

// Prints the fields in the struct's own order, each cleaned so that -0.0004 shows as 0.000 rather
// than -0.000.
std::string FormatMatrix(const Matrix& m) {
  return Format("[%.3f %.3f %.3f %.3f %.3f %.3f]", Clean(m.m11), Clean(m.m12), Clean(m.m21), Clean(m.m22),
                Clean(m.dx), Clean(m.dy));
}

// Takes a CRC-32 over each palette entry's red, green and blue with the reserved byte left out,
// then over every row's pixel bytes.
uint32_t PixelCrc(const imaging::Dib& dib) {
  uLong crc = crc32(0, nullptr, 0);
  for (const RGBQUAD& q : dib.palette) {
    const Bytef entry[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    crc = crc32(crc, entry, 3);
  }
  // Top row first, without the row padding, so the checksum names the picture and not its storage.
  const size_t rowBytes = (static_cast<size_t>(dib.Width()) * dib.BitCount() + 7) / 8;
  // For example, a 10-pixel row at 1 bpp counts (10+7)/8 = 2 bytes, so the padding of its 4-byte
  // stored row stays out of the sum.
  for (int y = 0; y < dib.Height(); ++y) crc = crc32(crc, dib.TopRow(y), static_cast<uInt>(rowBytes));
  return static_cast<uint32_t>(crc);
}

// The same checksum of a streamed picture's rows, read as a printer reads them; 0 when they cannot be read.
class CrcConsumer final : public imaging::RowConsumer {
public:
  // Keeps the bit depth for the trace line and folds in the palette the same way PixelCrc does.
  bool Start(const imaging::RowFormat& format) override {
    bitCount_ = format.bitCount;
    rowBytes_ = (static_cast<size_t>(format.width) * static_cast<size_t>(format.bitCount) + 7) / 8;
    for (const RGBQUAD& q : format.palette) {
      const Bytef entry[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
      crc_ = crc32(crc_, entry, 3);
    }
    return true;
  }
  bool Rows(const uint8_t* rows, size_t stride, uint32_t count) override {
    // Each row starts stride bytes after the one before, and only its first rowBytes_ count.
    // Returning true keeps the stream going to its last row.
    for (uint32_t r = 0; r < count; ++r) crc_ = crc32(crc_, rows + stride * r, static_cast<uInt>(rowBytes_));
    return true;
  }
  int bitCount_ = 0;
  size_t rowBytes_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
};

// What the printer got of a compressed image: its kind, stated size and a checksum of its bytes.
std::string FormatEncoded(const EncodedImage& image) {
  uLong crc = crc32(0, nullptr, 0);
  size_t bytes = 0;
  // Fax strips are hashed one after another into a single checksum and their sizes are summed.
  // JPEG and PNG hash the whole file.
  if (image.encoding == ImageEncoding::CcittFax) {
    for (const ByteSpan& strip : image.strips) {
      crc = crc32_z(crc, strip.data, strip.size);
      bytes += strip.size;
    }
    return Format("ccitt%u %dx%d strips=%zu bytes=%zu crc=%08" PRIx32, image.fax.compression, image.width,
                  image.height, image.strips.size(), bytes, static_cast<uint32_t>(crc));
  }
  crc = crc32_z(crc, image.bytes.data, image.bytes.size);
  return Format("%s %dx%d bytes=%zu crc=%08" PRIx32, image.encoding == ImageEncoding::Jpeg ? "jpeg" : "png",
                image.width, image.height, image.bytes.size, static_cast<uint32_t>(crc));
}

}  // namespace

std::string FormatPageOp(const PageOp& op) {
  return std::visit(
      [](const auto& record) -> std::string {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, ImageDraw>) {
          // The first set pointer wins, in the order encoded, streamed, dib; a record with none
          // prints as Image none.
          if (record.encoded != nullptr) {
            return Format("Image %s matrix=%s opacity=%.3f", FormatEncoded(*record.encoded).c_str(),
                          FormatMatrix(record.deviceMatrix).c_str(), static_cast<double>(record.opacity));
          }
          if (record.streamed != nullptr) {
            CrcConsumer crc;
            // Reads the whole picture once here to checksum it, without asking for a reason. A
            // stream that fails prints crc=00000000.
            const bool read = record.streamed->stream(crc, nullptr);
            return Format("Image %dbpp %dx%d crc=%08" PRIx32 " matrix=%s opacity=%.3f streamed", crc.bitCount_,
                          record.streamed->width, record.streamed->height, read ? static_cast<uint32_t>(crc.crc_) : 0u,
                          FormatMatrix(record.deviceMatrix).c_str(), static_cast<double>(record.opacity));
          }
          if (record.dib == nullptr) return std::string("Image none");
          const imaging::Dib& dib = *record.dib;
          return Format("Image %dbpp %dx%d crc=%08" PRIx32 " matrix=%s opacity=%.3f", dib.BitCount(), dib.Width(),
                        dib.Height(), PixelCrc(dib), FormatMatrix(record.deviceMatrix).c_str(),
                        static_cast<double>(record.opacity));
        } else if constexpr (std::is_same_v<T, GlyphsDraw>) {
          const GlyphRun& run = record.run;
          return Format("Glyphs font=\"%s#%d\" em=%.3f glyphs=%zu text=\"%s\" origin=(%.3f,%.3f) matrix=%s "
                        "argb=#%08" PRIX32 " bold=%d italic=%d",
                        run.fontPath.c_str(), run.faceIndex, run.emSize, run.glyphIndices.size(), run.text.c_str(),
                        Clean(run.origin.x), Clean(run.origin.y), FormatMatrix(run.deviceMatrix).c_str(), run.argb,
                        run.simulateBold ? 1 : 0, run.simulateItalic ? 1 : 0);
        } else {
          size_t points = 0;
          // Counts points over all figures, so two triangles give figures=2 points=6.
          for (const auto& figure : record.path.figures) points += figure.size();
          return Format("Path figures=%zu points=%zu argb=#%08" PRIX32 " matrix=%s", record.path.figures.size(), points,
                        record.argb, FormatMatrix(record.deviceMatrix).c_str());
        }
      },
      op);
}

RecordingDriver::RecordingDriver(std::unique_ptr<PrintDriver> next, FILE* echo)
    : next_(std::move(next)), echo_(echo) {}

// Aborts while next_ still exists, so an open job is aborted downstream too and its AbortDoc line
// is recorded.
RecordingDriver::~RecordingDriver() { AbortIfOpen(); }

std::string RecordingDriver::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

// Every hook ends here. The echo is flushed at once, and the result passes through unchanged so
// the base class can act on a failure.
DriverResult RecordingDriver::Record(std::string line, DriverResult result) {
  if (!result.ok()) line += " -> failed: " + result.message;
  if (echo_ != nullptr) {
    fprintf(echo_, "%s\n", line.c_str());
    fflush(echo_);
  }
  lines_.push_back(std::move(line));
  return result;
}

DriverResult RecordingDriver::OnStartDoc(const std::string& docName, const std::string& outputPath) {
  // With no next_ the call counts as a success; forwarding through StartDoc lets next_ run its own
  // order checks.
  DriverResult result = next_ ? next_->StartDoc(docName, outputPath) : DriverResult{};
  return Record(Format("StartDoc \"%s\" \"%s\"", docName.c_str(), outputPath.c_str()), result);
}

DriverResult RecordingDriver::OnStartPage(const PageSetup& page) {
  DriverResult result = next_ ? next_->StartPage(page) : DriverResult{};
  return Record(Format("StartPage %dx%d dots %dx%d dpi", page.widthDots, page.heightDots, page.dpiX, page.dpiY),
                result);
}

DriverResult RecordingDriver::OnDraw(const PageOp& op) {
  // Copies the image and formats the line before forwarding, because the downstream driver may
  // move the pixels out of a disposable DIB.
  if (keepImages_) {
    const auto* image = std::get_if<ImageDraw>(&op);
    if (image != nullptr && image->dib != nullptr) images_.push_back(*image->dib);
  }
  std::string line = FormatPageOp(op);
  DriverResult result = next_ ? next_->Draw(op) : DriverResult{};
  return Record(std::move(line), result);
}

DriverResult RecordingDriver::OnEndPage() {
  DriverResult result = next_ ? next_->EndPage() : DriverResult{};
  return Record("EndPage", result);
}

DriverResult RecordingDriver::OnEndDoc() {
  DriverResult result = next_ ? next_->EndDoc() : DriverResult{};
  // If this fails, the base class then calls OnAbortDoc, so the trace reads EndDoc -> failed, then
  // AbortDoc.
  return Record("EndDoc", result);
}

bool RecordingDriver::OnTakesEncoded(const EncodedImage& image) const {
  // Without a next_, the answer is the takesEncoded_ setting.
  return next_ ? next_->TakesEncoded(image) : takesEncoded_;
}

void RecordingDriver::OnAbortDoc() {
  // The result of next_'s AbortDoc is not looked at, and the recorded line never shows a failure.
  if (next_) next_->AbortDoc();
  Record("AbortDoc", {});
}

}  // namespace gdi
