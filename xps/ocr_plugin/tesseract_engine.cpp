// The OCR plug-in: Tesseract through its C++ interface. Built as a module of its own, so the program links
// neither Tesseract nor the libraries it brings; the XPS driver loads it when a printer asks for OCR.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "xps/ocr_engine.h"

namespace {

void CopyError(const std::string& text, char* error, size_t errorSize) {
  if (error == nullptr || errorSize == 0) return;
  std::snprintf(error, errorSize, "%s", text.c_str());
}

std::string TakeText(char* text) {
  std::string out = text != nullptr ? text : "";
  delete[] text;
  return out;
}

class TesseractEngine : public xps::OcrEngine {
public:
  bool Start(const char* languages, std::string& error) {
    // Recognition runs on several of the driver's threads at once, one page each: Tesseract's own threads
    // would only compete with them. Its parallel loops ask for their thread count themselves, which
    // omp_set_num_threads does not override, and the thread limit is read from the environment only when
    // the OpenMP library starts (with the program); no active parallel level at all holds them to one.
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    // Its progress and warnings would otherwise go to standard error.
    api_.SetVariable("debug_file", "/dev/null");
    if (api_.Init(nullptr, languages, tesseract::OEM_DEFAULT) != 0) {
      error = std::string("Tesseract cannot start with the languages '") + languages + "'";
      return false;
    }
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    return true;
  }

  bool Recognise(const xps::OcrPicture& picture, xps::OcrPage& page, std::string& error) override {
    omp_set_num_threads(1);
    page.lines.clear();
    api_.SetImage(picture.pixels, picture.width, picture.height, 1, static_cast<int>(picture.stride));
    api_.SetSourceResolution(picture.dpi);
    if (api_.Recognize(nullptr) != 0) {
      error = "Tesseract could not recognise the page";
      api_.Clear();
      return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (it) Collect(*it, page);
    api_.Clear();
    return true;
  }

private:
  static void Collect(tesseract::ResultIterator& it, xps::OcrPage& page) {
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    it.Begin();
    if (it.Empty(RIL_WORD)) return;
    xps::OcrLine* line = nullptr;
    do {
      if (it.Empty(RIL_WORD)) continue;
      if (line == nullptr || it.IsAtBeginningOf(RIL_TEXTLINE)) {
        page.lines.emplace_back();
        line = &page.lines.back();
        xps::OcrBox& box = line->box;
        it.BoundingBox(RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom);
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (it.Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2) && x2 != x1) {
          line->baselineSlope = static_cast<double>(y2 - y1) / (x2 - x1);
          line->baselineY0 = y1 - line->baselineSlope * x1;
        } else {
          line->baselineY0 = box.bottom;
        }
      }
      xps::OcrWord word;
      word.text = TakeText(it.GetUTF8Text(RIL_WORD));
      it.BoundingBox(RIL_WORD, &word.box.left, &word.box.top, &word.box.right, &word.box.bottom);
      if (!word.text.empty() && word.box.Width() > 0 && word.box.Height() > 0) line->words.push_back(std::move(word));
    } while (it.Next(RIL_WORD));
    std::erase_if(page.lines, [](const xps::OcrLine& l) { return l.words.empty(); });
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) xps::OcrEngine* TessalyMakeOcrEngine_1(const char* languages,
                                                                                         char* error,
                                                                                         size_t errorSize) {
  auto engine = std::make_unique<TesseractEngine>();
  std::string reason;
  if (!engine->Start(languages, reason)) {
    CopyError(reason, error, errorSize);
    return nullptr;
  }
  return engine.release();
}
