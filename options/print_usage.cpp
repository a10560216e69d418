/*
 * Prints a usage line, then one line per option from a table that ends at its first row with a
 * null name, padding each name and type tag so every help text starts in the same column.
 */
#include <cstring>

#include "options/option_spec.h"

namespace {

const char* TypeTag(OptionKind kind) {
  switch (kind) {
    case OptionKind::Int:
    case OptionKind::HiddenInt:
      return " <int>";
    case OptionKind::Float:
    case OptionKind::HiddenFloat:
      return " <fp>";
    case OptionKind::String:
    case OptionKind::HiddenString:
      return " <string>";
    case OptionKind::Flag:
    case OptionKind::HiddenFlag:
      return "";
  }
  return "";
}

}  // namespace

void PrintUsage(const char* programName, const char* extraText, const OptionSpec* table, std::FILE* out) {
  int longest = 0;
  for (const OptionSpec* row = table; row->name != nullptr; ++row) {
    int length = static_cast<int>(std::strlen(row->name));
    if (length > longest) longest = length;
  }
  std::fprintf(out, "Usage: %s [options]", programName);
  if (extraText != nullptr) std::fprintf(out, " %s", extraText);
  std::fputc('\n', out);
  // The longest tag, " <string>", is 9 chars, so every ": " starts in column longest + 11.
  for (const OptionSpec* row = table; row->name != nullptr; ++row) {
    // With longest 7 and a name of 4 characters, width is 12, so the tag fills 12 columns and the
    // row spans 2 + 4 + 12 = 18 = 7 + 11 columns before the help.
    int width = longest - static_cast<int>(std::strlen(row->name)) + 9;
    std::fprintf(out, "  %s%-*s", row->name, width, TypeTag(row->kind));
    if (row->help != nullptr) std::fprintf(out, ": %s", row->help);
    std::fputc('\n', out);
  }
}
