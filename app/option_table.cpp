/*
 * Builds the option table by pointing each row at the RunSettings field its option sets, so
 * parsing writes straight into settings with no copy step. String rows carry the capacity of their
 * buffer, and the font face name is bounded by LF_FACESIZE; number and flag rows carry 0. The help
 * strings hold their own line breaks and indents for entries that take more than one line.
 */
#include "app/option_table.h"

namespace app {

OptionTable MakeOptionTable(RunSettings& settings) {
  // The watermark rows write into the watermark spec inside settings, and the font rows into its
  // LOGFONTA, so these options land in the spec that ConvertFile copies for each page's watermark.
  WatermarkSpec& w = settings.watermark;
  LOGFONTA& font = w.font;
  // The last row, with a null name and no target, marks the end of the table; it fills the extra
  // entry that kOptionCount + 1 makes room for.
  return {{
      {"-printer", OptionKind::String, settings.printerName, kPrinterNameCapacity, "printer name to xps printing"},
      {"-paper", OptionKind::String, settings.paper, printing::kPaperCapacity,
       "set paper size to xps format\n"
       "    auto   : retrieve paper size from image file\n"
       "    number : standard paper size\n"
       "    others : user defined paper size"},
      {"-xoffset", OptionKind::Int, &settings.imageLeft, 0, "specify left offset for output image"},
      {"-yoffset", OptionKind::Int, &settings.imageTop, 0, "specify top offset for output image"},
      {"-width", OptionKind::Int, &settings.imageWidth, 0, "specify width for output image"},
      {"-height", OptionKind::Int, &settings.imageHeight, 0, "specify height for output image"},
      {"-getpagecount", OptionKind::Flag, &settings.getPageCount, 0, "read page count from input image file"},
      {"-wtext", OptionKind::String, w.text, kWatermarkTextCapacity, "watermark on printed document"},
      {"-wtype", OptionKind::Int, &w.placement, 0,
       "type of watermark\n"
       "    0 : normal watermark\n"
       "    1 : watermark on header\n"
       "    2 : watermark on footer"},
      {"-wf", OptionKind::String, font.lfFaceName, LF_FACESIZE, "font name of watermark"},
      {"-wh", OptionKind::Int, &font.lfHeight, 0, "font height of watermark"},
      {"-ww", OptionKind::Int, &font.lfWidth, 0, "font width of watermark"},
      {"-wb", OptionKind::Flag, &font.lfWeight, 0, "specify bold font"},
      {"-wi", OptionKind::Flag, &font.lfItalic, 0, "specify an italic font"},
      {"-wu", OptionKind::Flag, &font.lfUnderline, 0, "specify an underlined font"},
      {"-ws", OptionKind::Flag, &font.lfStrikeOut, 0, "specify a strikeout font"},
      {"-wo", OptionKind::Int, &w.opacity, 0, "opacity of watermark, from 0 to 100"},
      {"-wa", OptionKind::Int, &w.angle, 0, "angle of watermark"},
      {"-wc", OptionKind::String, w.colorText, kWatermarkColorTextCapacity,
       "color of watermark,\n"
       "    FF0000: Red color\n"
       "    00FF00: Green color\n"
       "    0000FF: Blue color\n"
       "    HexNum: Other colors"},
      {"-wx", OptionKind::Int, &w.offsetX, 0, "X offset of watermark"},
      {"-wy", OptionKind::Int, &w.offsetY, 0, "Y offset of watermark"},
      {"-debug", OptionKind::Flag, &settings.debug, 0, "print out debug messages"},
      {"-watermarkfile", OptionKind::String, settings.watermarkFile, kPathCapacity,
       "a .ini file which contain information for multiple watermarks"},
      {nullptr, OptionKind::Flag, std::monostate{}, 0, nullptr},
  }};
}

}  // namespace app
