/*
 * Turns a page's picture, whether pixels or a compressed file, into grey rows and recognises it on
 * worker threads, each worker with its own recogniser made on first use. A job carries the source
 * in and the result out. The source is emptied as soon as it has been used, so a picture's memory
 * is held no longer than needed.
 */
#include "xps/ocr_queue.h"

#include <memory>
#include <string_view>
#include <utility>

#include "imaging/decoders.h"

namespace xps {
namespace {

uint8_t Luma(unsigned red, unsigned green, unsigned blue) {
  // Weighted average rounded to the nearest value: pure red (255, 0, 0) gives (76245 + 500) / 1000
  // = 76.
  return static_cast<uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
}

// The picture a source shows, as grey rows; false with error set when a compressed picture cannot be decoded.
bool PictureOf(OcrSource& source, std::vector<uint8_t>& grey, int& width, int& height, std::string& error) {
  imaging::Dib decoded;
  const imaging::Dib* dib = &source.dib;
  if (!source.encoded.empty()) {
    const auto* data = reinterpret_cast<const uint8_t*>(source.encoded.data());
    imaging::FrameInfo info;
    const size_t size = source.encoded.size();
    const auto starts = [&](std::string_view magic) { return source.encoded.starts_with(magic); };
    // The decoder is chosen by the data's leading bytes; data matching none of them counts as a
    // failure to decode.
    const bool ok = starts("\xFF\xD8")                                    ? imaging::DecodeJpeg(data, size, info, decoded)
                    : starts("\x89PNG")                                   ? imaging::DecodePng(data, size, info, decoded)
                    : starts(std::string_view("II*\0", 4)) || starts("MM") ? imaging::DecodeTiff(data, size, info, decoded)
                                                                          : false;
    // The compressed bytes are released whether or not decoding succeeded.
    source.encoded = std::string();
    if (!ok) {
      error = "the page's picture could not be decoded for recognition";
      return false;
    }
    dib = &decoded;
  }
  width = dib->Width();
  height = dib->Height();
  grey = GreyPixels(*dib);
  source.dib = imaging::Dib();  // the decoded pixels go as soon as the grey copy is made
  return true;
}

}  // namespace

std::vector<uint8_t> GreyPixels(const imaging::Dib& dib) {
  const int width = dib.Width(), height = dib.Height(), bits = dib.BitCount();
  std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::vector<uint8_t> paletteGrey;
  for (const RGBQUAD& q : dib.palette) paletteGrey.push_back(Luma(q.rgbRed, q.rgbGreen, q.rgbBlue));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = dib.TopRow(y);
    uint8_t* out = grey.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (bits == 24) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        out[x] = Luma(p[2], p[1], p[0]);
      } else if (bits == 32) {
        const uint8_t* p = row + 4 * static_cast<size_t>(x);
        const unsigned alpha = p[3];
        // Transparency is blended toward white: alpha 0 gives 255, and full alpha leaves the grey
        // unchanged; black at alpha 128 gives (32385 + 127) / 255 = 127.
        out[x] = static_cast<uint8_t>((Luma(p[2], p[1], p[0]) * alpha + 255 * (255 - alpha) + 127) / 255);
      } else {
        const unsigned index = imaging::PixelIndex(row, x, bits);
        // An index beyond the palette reads as black.
        out[x] = index < paletteGrey.size() ? paletteGrey[index] : 0;
      }
    }
  }
  return grey;
}

OcrQueue::OcrQueue(const std::string& languages, unsigned workers)
    : workers_(workers, [languages]() -> OrderedWorkers<Job>::Work {
        // Each worker makes its own recogniser when it first has work, and keeps it.
        auto engine = std::make_shared<std::unique_ptr<OcrEngine>>();
        auto startError = std::make_shared<std::string>();
        return [languages, engine, startError](Job& job) {
          if (!*engine && startError->empty()) {
            *engine = MakeOcrEngine(languages, *startError);
            // A start error is never left empty, so a failed start is not retried: every later job
            // of this worker gets the same error.
            if (!*engine && startError->empty()) *startError = "the OCR engine did not start";
          }
          std::vector<uint8_t> grey;
          int width = 0, height = 0;
          if (!*engine) {
            job.result.error = *startError;
          } else if (PictureOf(job.source, grey, width, height, job.result.error)) {
            // The grey rows are packed, so the stride is the width.
            OcrPicture picture{grey.data(), width, height, static_cast<size_t>(width), job.source.dpi};
            // A failed recognition keeps no partial lines, only the error.
            if (!(*engine)->Recognise(picture, job.result.page, job.result.error)) job.result.page.lines.clear();
          }
          job.source = OcrSource();
        };
      }) {}

void OcrQueue::Submit(OcrSource source) { workers_.Submit(Job{std::move(source), {}}); }

bool OcrQueue::TakeNext(bool wait, Result& out) {
  Job job;
  if (!workers_.TakeNext(wait, job)) return false;
  out = std::move(job.result);
  return true;
}

}  // namespace xps
