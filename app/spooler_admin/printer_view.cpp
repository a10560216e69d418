/*
 * Renders spooler facts about printers and papers twice: as lines of text for people and as JSON
 * objects for scripts. Both forms follow the same rules. A paper that cannot be resolved becomes a
 * fixed phrase or null. The resolution and margins appear only when the resolution is positive.
 * The OCR languages are read from the raw default settings only after size checks, and are left
 * out when they are empty.
 */
#include "app/spooler_admin/printer_view.h"

#include "app/spooler_admin/admin_report.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler_admin {

namespace {

// The OCR languages the printer's default settings turn on; empty when OCR is off.
std::string OcrLanguages(const PrinterFacts& printer) {
  // The bytes must first hold a whole DEVMODEA before its size fields can be read.
  if (printer.devMode.size() < sizeof(DEVMODEA)) return {};
  const auto& devMode = *reinterpret_cast<const DEVMODEA*>(printer.devMode.data());
  // They must then cover the public part plus the driver's extra bytes, where the OCR languages
  // are read from.
  if (printer.devMode.size() < static_cast<size_t>(devMode.dmSize) + devMode.dmDriverExtra) return {};
  return spooler::OcrLanguagesOf(devMode);
}

}  // namespace

std::string PaperText(const std::optional<PaperFacts>& paper) {
  if (!paper) return "none that can be resolved";
  // The width is written as a bare number and the length carries the unit, giving "210 x 297 mm".
  std::string text = Printable(paper->name) + ", " + ThousandthsText(paper->widthMicrons) + " x " +
                     MillimetreText(paper->lengthMicrons);
  return paper->landscape ? text + ", landscape" : text;
}

std::string MarginsText(const RECT& m) {
  if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) return "none";
  // All four sides equal print once, e.g. "6.35 mm all round"; otherwise each side is listed.
  if (m.left == m.top && m.left == m.right && m.left == m.bottom) return MillimetreText(m.left) + " all round";
  return MillimetreText(m.left) + " left, " + MillimetreText(m.top) + " top, " + MillimetreText(m.right) +
         " right, " + MillimetreText(m.bottom) + " bottom";
}

void PaperJson(JsonWriter& json, const std::optional<PaperFacts>& paper) {
  if (!paper) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("name").String(paper->name);
  json.Key("widthMm").Thousandths(paper->widthMicrons);
  json.Key("lengthMm").Thousandths(paper->lengthMicrons);
  json.Key("orientation").String(paper->landscape ? "landscape" : "portrait");
  json.EndObject();
}

void PrinterJson(JsonWriter& json, const PrinterFacts& printer) {
  json.BeginObject();
  json.Key("name").String(printer.name);
  json.Key("builtIn").Bool(printer.builtIn);
  json.Key("driver").String(printer.driver);
  json.Key("port").String(printer.port);
  json.Key("comment").String(printer.comment);
  // A resolution of zero or less means no device context could be made; the margins are then left
  // out with it, both as null.
  if (printer.dpi > 0) {
    json.Key("dpi").Int(printer.dpi);
    json.Key("marginsMm").BeginObject();
    json.Key("left").Thousandths(printer.marginsMicrons.left);
    json.Key("top").Thousandths(printer.marginsMicrons.top);
    json.Key("right").Thousandths(printer.marginsMicrons.right);
    json.Key("bottom").Thousandths(printer.marginsMicrons.bottom);
    json.EndObject();
  } else {
    json.Key("dpi").Null();
    json.Key("marginsMm").Null();
  }
  json.Key("paper");
  PaperJson(json, printer.paper);
  const std::string ocr = OcrLanguages(printer);
  json.Key("ocr");
  // With no OCR languages the key is null, not an empty string.
  if (ocr.empty()) {
    json.Null();
  } else {
    json.String(ocr);
  }
  json.EndObject();
}

std::string PrinterText(const PrinterFacts& printer) {
  std::string text = Printable(printer.name) + (printer.builtIn ? " (built-in)\n" : "\n");
  text += "  driver:     " + Printable(printer.driver) + "\n";
  text += "  port:       " + Printable(printer.port) + "\n";
  if (printer.dpi > 0) {
    text += "  resolution: " + std::to_string(printer.dpi) + " dpi\n";
    text += "  margins:    " + MarginsText(printer.marginsMicrons) + "\n";
  } else {
    text += "  resolution: unknown (no device context can be made with its settings)\n";
  }
  text += "  paper:      " + PaperText(printer.paper) + "\n";
  const std::string ocr = OcrLanguages(printer);
  if (!ocr.empty()) text += "  OCR:        " + Printable(ocr) + " (searchable documents)\n";
  // An empty comment leaves out the comment line altogether.
  if (!printer.comment.empty()) text += "  comment:    " + Printable(printer.comment) + "\n";
  return text;
}

}  // namespace spooler_admin
