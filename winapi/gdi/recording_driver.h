#pragma once
// A driver that writes one text line per call and primitive, for tests and for tracing a real driver.
// Numbers have fixed precision (three decimals), so a trace compares as text:
//   StartDoc "title" "out.xps"
//   StartPage 4960x7016 dots 600x600 dpi
//   Image 24bpp 100x50 crc=1a2b3c4d matrix=[4960.000 0.000 0.000 2480.000 0.000 0.000] opacity=1.000
//   Image jpeg 2480x3508 bytes=1890321 crc=0badf00d matrix=[...] opacity=1.000       (compressed, as it is)
//   Image ccitt4 2480x3508 strips=1 bytes=40211 crc=... matrix=[...] opacity=1.000   (fax strips, Group 4)
//   Glyphs font="/usr/share/.../LiberationSans-Regular.ttf#0" em=50.000 glyphs=5 text="Hello" origin=(0.000,0.000)
//          matrix=[...] argb=#FF000000 bold=0 italic=0          (one line)
//   Path figures=1 points=4 argb=#80FF0000 matrix=[...]
//   EndPage / EndDoc / AbortDoc
// A call that fails in the wrapped driver gets " -> failed: message" appended.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "winapi/gdi/print_driver.h"

namespace gdi {

// The trace line of one primitive (no line end).
std::string FormatPageOp(const PageOp& op);

class RecordingDriver : public PrintDriver {
public:
  // next (may be null) receives every call after it is recorded, and its results are returned; echo (may be
  // null, borrowed) gets each line as it is made.
  explicit RecordingDriver(std::unique_ptr<PrintDriver> next = nullptr, FILE* echo = nullptr);
  ~RecordingDriver() override;

  const std::vector<std::string>& Lines() const { return lines_; }
  // Every line joined with '\n' line ends.
  std::string Text() const;
  // Copies of the images drawn, in order, when keepImages is set (tests that check pixels).
  void KeepImages(bool keep) { keepImages_ = keep; }
  const std::vector<imaging::Dib>& Images() const { return images_; }
  // Without a wrapped driver, whether compressed images are taken (they are not, unless set); with one, the
  // wrapped driver answers.
  void TakeEncoded(bool takes) { takesEncoded_ = takes; }

private:
  DriverResult OnStartDoc(const std::string& docName, const std::string& outputPath) override;
  DriverResult OnStartPage(const PageSetup& page) override;
  DriverResult OnDraw(const PageOp& op) override;
  DriverResult OnEndPage() override;
  DriverResult OnEndDoc() override;
  void OnAbortDoc() override;
  bool OnTakesEncoded(const EncodedImage& image) const override;

  DriverResult Record(std::string line, DriverResult result);

  std::unique_ptr<PrintDriver> next_;
  FILE* echo_;
  bool keepImages_ = false;
  bool takesEncoded_ = false;
  std::vector<std::string> lines_;
  std::vector<imaging::Dib> images_;
};

}  // namespace gdi
