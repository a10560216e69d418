#pragma once
// Optical character recognition as the XPS driver sees it: a grey picture in, its words with their boxes out,
// line by line in reading order. The recogniser itself (Tesseract) lives in a plug-in that is loaded only when
// a printer asks for OCR, so that ordinary runs neither load it nor pay for starting it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xps {

// Boxes are in the picture's pixels, origin at the top-left, right and bottom exclusive.
struct OcrBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct OcrWord {
  std::string text;  // UTF-8
  OcrBox box;
};

struct OcrLine {
  OcrBox box;
  // The baseline through the line: y at x = 0 and its slope (pixels per pixel), so a skewed line still has
  // each word's baseline where the word stands.
  double baselineY0 = 0;
  double baselineSlope = 0;
  std::vector<OcrWord> words;  // left to right
};

struct OcrPage {
  std::vector<OcrLine> lines;  // in reading order (columns one after the other)
};

// 8-bit grey, 0 black, rows top first.
struct OcrPicture {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
  int dpi = 300;
};

// One recogniser; used by one thread at a time.
class OcrEngine {
public:
  virtual ~OcrEngine() = default;
  // False, with error set, when recognition fails; a page without text gives true and no lines.
  virtual bool Recognise(const OcrPicture& picture, OcrPage& page, std::string& error) = 0;
};

// The plug-in's one entry point, looked up by this name: makes a recogniser for a Tesseract language list
// ("eng", "eng+deu"), or gives null with a reason in error (at most errorSize bytes with the terminator).
using MakeOcrEngineFunction = OcrEngine* (*)(const char* languages, char* error, size_t errorSize);
inline constexpr const char* kMakeOcrEngineSymbol = "TessalyMakeOcrEngine_1";

// Loads the plug-in (once per process) and makes a recogniser; null with error set when the plug-in or the
// languages' data are missing or the recogniser cannot start.
std::unique_ptr<OcrEngine> MakeOcrEngine(const std::string& languages, std::string& error);

}  // namespace xps
