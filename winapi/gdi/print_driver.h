#pragma once
// The only boundary between GDI and a printer driver. A device context resolves its own state (selected
// font, text colour, alignment, world transform, stretch mode, GDI+ colour matrix) into the self-contained
// records below and hands each one over as it is made; a driver never tracks "current" state.
//
// Geometry: device units are printer dots, origin at the top-left of the page, y down. Every record carries
// its own deviceMatrix; the 96/dpi scale to XPS units belongs to the driver and is applied once per page.
//
// Lifecycle, checked once here in the base class and nowhere else (a device context asks the driver where its
// job is): Idle -> StartDoc -> InDoc -> StartPage -> InPage -> EndPage -> InDoc -> ... -> EndDoc -> Idle. Any
// call out of order fails with InvalidState and never reaches the driver's hooks. After any failure the job
// is quiet (Failed): every later call except AbortDoc returns the same failure without doing anything, and
// EndDoc on a failed job behaves as AbortDoc. Destroying a driver with a document still open aborts it; a
// driver never commits output from its destructor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/dib.h"
#include "imaging/row_stream.h"

namespace gdi {

// Affine map in the XPS/GDI order: x' = x*m11 + y*m21 + dx, y' = x*m12 + y*m22 + dy.
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

struct PointD {
  double x = 0, y = 0;
};

// Closed polygons, filled with the non-zero rule.
struct Path {
  std::vector<std::vector<PointD>> figures;
};

struct PageSetup {
  int widthDots = 0;
  int heightDots = 0;
  int dpiX = 600;
  int dpiY = 600;
};

// A line of text as GDI laid it out. Positions are in the run's own space, which deviceMatrix maps to dots;
// the origin is the baseline start of the first glyph.
struct GlyphRun {
  std::string fontPath;  // the font file the glyphs index into
  int faceIndex = 0;     // face within a collection file
  double emSize = 0;     // em height in run units
  std::vector<uint16_t> glyphIndices;
  std::vector<double> advances;  // one per glyph, in run units
  std::string text;              // UTF-8 text the glyphs show (for search and copy)
  PointD origin;
  Matrix deviceMatrix;
  uint32_t argb = 0xFF000000;
  bool simulateBold = false;    // the face has no real bold
  bool simulateItalic = false;  // the face has no real italic
};

// A compressed image handed over as it is: a whole JPEG or PNG file, or the strips of a bilevel fax page
// with their coding. The bytes are borrowed for the call.
enum class ImageEncoding { Jpeg, Png, CcittFax };

struct FaxCoding {
  uint32_t compression = 0;  // TIFF's code: 2 modified Huffman, 3 Group 3, 4 Group 4
  uint32_t t4Options = 0;
  uint32_t t6Options = 0;
  uint32_t photometric = 0;  // 0: a 0 bit is white, 1: a 0 bit is black
  uint32_t rowsPerStrip = 0;
};

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct EncodedImage {
  ImageEncoding encoding = ImageEncoding::Jpeg;
  int width = 0;  // pixels, as the data's own header states them
  int height = 0;
  ByteSpan bytes;                // JPEG and PNG: the whole file
  FaxCoding fax;                 // CcittFax only
  std::vector<ByteSpan> strips;  // CcittFax only, top strip first
};

// A picture too large to hold decoded, whose rows the driver reads a band at a time during the call: stream
// hands every row, top first, to the consumer it is given, and answers true when all of them got there. It
// fails when the data turn out damaged (*reason then says why, when known).
struct StreamedImage {
  int width = 0;
  int height = 0;
  std::function<bool(imaging::RowConsumer& out, std::string* reason)> stream;
};

// Exactly one of dib, encoded and streamed is set; it is borrowed for the call: the driver is done with it
// when Draw returns. deviceMatrix maps the image's unit square (0,0 = top-left of the top row, 1,1 =
// bottom-right) to dots; a negative scale mirrors. A 32-bit dib (a GDI+ image) carries its own alpha, which
// opacity scales.
struct ImageDraw {
  const imaging::Dib* dib = nullptr;
  // The same DIB when GDI copied it for this draw alone: the driver may take its pixels (move from it) instead
  // of copying them.
  imaging::Dib* disposable = nullptr;
  const EncodedImage* encoded = nullptr;
  const StreamedImage* streamed = nullptr;
  Matrix deviceMatrix;
  float opacity = 1.0f;
  // Drawn over the page by GDI+ (an image watermark) rather than as the page's own picture by GDI.
  bool overlay = false;
};

struct GlyphsDraw {
  GlyphRun run;
};

struct PathFill {
  Path path;
  uint32_t argb = 0xFF000000;
  Matrix deviceMatrix;
};

using PageOp = std::variant<ImageDraw, GlyphsDraw, PathFill>;

// Io: the output cannot be created, replaced or written; Limit: a part beyond what the format holds;
// InvalidState: a malformed record or a call out of order; NoPages: a document ended without a page, so
// nothing was written.
enum class DriverStatus { Ok, Io, Limit, InvalidState, NoPages };

struct DriverResult {
  DriverStatus status = DriverStatus::Ok;
  std::string message;  // what failed, for a diagnostic line; empty when Ok
  int systemError = 0;  // the errno behind an Io failure, when there is one
  bool ok() const { return status == DriverStatus::Ok; }
};

enum class JobState { Idle, InDoc, InPage, Failed };

class PrintDriver {
public:
  virtual ~PrintDriver();

  // outputPath names the file the job writes; docName is the document's title.
  DriverResult StartDoc(const std::string& docName, const std::string& outputPath);
  DriverResult StartPage(const PageSetup& page);
  DriverResult Draw(const PageOp& op);
  DriverResult EndPage();
  DriverResult EndDoc();
  DriverResult AbortDoc();

  // Whether the driver draws this compressed image, as it is, exactly as it would draw its decoded pixels.
  // Any time, in any state; a driver that takes no compressed images says no.
  bool TakesEncoded(const EncodedImage& image) const { return OnTakesEncoded(image); }

  // Where the job is. A failed job is still open: it ends with EndDoc or AbortDoc.
  JobState State() const { return state_; }
  bool PageOpen() const { return state_ == JobState::InPage; }
  bool DocumentOpen() const { return state_ != JobState::Idle; }

protected:
  // The hooks see only calls in a valid order on a job that has not failed. Call from a derived
  // destructor to abort an open job while the derived object is still whole.
  void AbortIfOpen();

private:
  virtual DriverResult OnStartDoc(const std::string& docName, const std::string& outputPath) = 0;
  virtual DriverResult OnStartPage(const PageSetup& page) = 0;
  virtual DriverResult OnDraw(const PageOp& op) = 0;
  virtual DriverResult OnEndPage() = 0;
  virtual DriverResult OnEndDoc() = 0;
  virtual void OnAbortDoc() = 0;
  virtual bool OnTakesEncoded(const EncodedImage&) const { return false; }

  JobState state_ = JobState::Idle;
  DriverResult failure_;
};

}  // namespace gdi
