/*
 * Builds the help text from fixed lines: a header with the version, build and notes between rules,
 * then the usage block from the option table, then the example lines. The header and examples go
 * to one stream and the usage block to another, so the flushes decide where the usage block lands.
 * Every example line carries one %s that the program name fills, so the examples show the name the
 * program was started under.
 */
#include "app/help_text.h"

namespace app {

namespace {

// Each entry is a printf format with exactly one %s and no other conversion; a line with a second
// conversion would read an argument that is never passed.
const char* const kExamples[] = {
    "   %s -paper \"11x17in\" C:\\input.tif\n",
    "   %s -paper \"215.9x279.4mm\" C:\\input.tif\n",
    "   %s -printer \"Microsoft XPS Document Writer\" -paper \"612x792pt\" C:\\input.tif\n",
    "   %s -printer \"XPS Printer\" -paper \"612x792pt\" C:\\input.tif\n",
    "   %s -xoffset 1000 -yoffset 1000 -width 2000 -height 2000 C:\\input.tif\n",
    "   %s C:\\input.jpg C:\\out.xps\n",
    "   %s C:\\*.tif C:\\out.xps\n",
    "   %s C:\\test*.tif C:\\*.xps\n",
    "   %s C:\\files.txt C:\\out.xps\n",
    "   %s -getpagecount C:\\input.tif\n",
};

const char* const kWatermarkExamples[] = {
    "   %s -wtext \"Watermark\" C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wtype 1 C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wf \"Arial\" C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wh 200 C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wb -wi -wu -ws C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wo 80 C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wo 80 -wa 75 C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wc \"FF0000\" C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wc \"00FF00\" C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wc \"0000FF\" C:\\input.tif\n",
    "   %s -wtext \"Watermark\" -wx 100 -wy 100 C:\\input.tif\n",
};

const char kRule[] = "-------------------------------------------------------\n";

}  // namespace

void PrintHelp(const char* programName, const OptionSpec* table, std::FILE* out, std::FILE* usageOut) {
  std::fputs(kVersionLine, out);
  std::fputs("Build: Jan 31 2010\n", out);
  std::fputs(kRule, out);
  std::fputs("Description:\n", out);
  std::fputs("Convert image files to XPS files.\n", out);
  std::fputs("Note:\n", out);
  std::fputs("1. Paper size can be selected either standard papers or user defined papers.\n", out);
  std::fputs("   Look at following page for the standard papers:\n", out);
  std::fprintf(out, "   %s\n", kPaperReferenceAddress);
  std::fputs(kRule, out);
  // The two streams may be one terminal: flush so the usage block lands between the rules and the examples.
  std::fflush(out);
  PrintUsage(programName, "[Options] <Image Files>", table, usageOut);
  std::fflush(usageOut);
  std::fputs("Example:\n", out);
  // Each line is used as the format and programName as its only argument; each backslash is
  // written doubled in the source and prints once.
  for (const char* line : kExamples) std::fprintf(out, line, programName);
  std::fputs("\nWatermark options during conversion:\n", out);
  for (const char* line : kWatermarkExamples) std::fprintf(out, line, programName);
  std::fflush(out);
}

}  // namespace app
