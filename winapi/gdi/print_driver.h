#pragma once
// The only boundary between GDI and a printer driver. A device context resolves its own state (selected
// font, text colour, alignment, world transform, stretch mode, GDI+ colour matrix) into the self-contained
// records below and hands each one over as it is made; a driver never tracks "current" state.
//
// Geometry: device units are printer dots, origin at the top-left of the page, y down. Every record carries
// its own deviceMatrix; the 96/dpi scale to XPS units belongs to the driver and is applied once per page.
//
// Lifecycle, checked once here in the base class: Idle -> StartDoc -> InDoc -> StartPage -> InPage ->
// EndPage -> InDoc -> ... -> EndDoc -> Idle. Any call out of order fails with InvalidState and never reaches
// the driver's hooks. After any failure the job is quiet: every later call except AbortDoc returns the same
// failure without doing anything, and EndDoc on a failed job behaves as AbortDoc. Destroying a driver with a
// document still open aborts it; a driver never commits output from its destructor.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "imaging/dib.h"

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

// dib is borrowed for the call: the driver is done with it when Draw returns. deviceMatrix maps the image's
// unit square (0,0 = top-left of the top row, 1,1 = bottom-right) to dots; a negative scale mirrors.
struct ImageDraw {
  const imaging::Dib* dib = nullptr;
  Matrix deviceMatrix;
  float opacity = 1.0f;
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

enum class DriverStatus { Ok, Io, Limit, InvalidState };

struct DriverResult {
  DriverStatus status = DriverStatus::Ok;
  std::string message;  // what failed, for a diagnostic line; empty when Ok
  bool ok() const { return status == DriverStatus::Ok; }
};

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

  enum class State { Idle, InDoc, InPage, Failed };
  State state_ = State::Idle;
  DriverResult failure_;
};

}  // namespace gdi
