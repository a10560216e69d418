/*
 * Checks the usage text PrintUsage writes to stderr. It is one heading line naming the program and
 * the extra text, then one line per option, hidden kinds included. Help text is aligned after the
 * longest name with its value placeholder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "options/option_spec.h"

namespace {

// Captures stderr around the call and returns everything written.
std::string UsageOf(const char* program, const char* extra, const OptionSpec* table) {
  testing::internal::CaptureStderr();
  PrintUsage(program, extra, table);
  return testing::internal::GetCapturedStderr();
}

TEST(PrintUsage, AlignsEveryHelpTextInOneColumn) {
  int32_t n = 0;
  int32_t f = 0;
  double x = 0;
  char s[10] = "";
  const OptionSpec table[] = {
      {"-count", OptionKind::Int, &n, 0, "how many"},
      {"-v", OptionKind::Flag, &f, 0, "verbose"},
      {"-scale", OptionKind::Float, &x, 0, "factor\n    continued"},
      {"-name", OptionKind::String, s, 10, "a name"},
      {"-secret", OptionKind::HiddenString, s, 10, "hidden but listed"},
      {"-nohelp", OptionKind::Flag, &f, 0, nullptr},
      {nullptr, OptionKind::Flag, std::monostate{}, 0, nullptr},
  };
  // Longest name "-secret"/"-nohelp" (7), so ": " starts at column 18.
  EXPECT_EQ(UsageOf("prog", "<files>", table),
            "Usage: prog [options] <files>\n"
            "  -count <int>    : how many\n"
            "  -v              : verbose\n"
            "  -scale <fp>     : factor\n"
            "    continued\n"
            "  -name <string>  : a name\n"
            "  -secret <string>: hidden but listed\n"
            "  -nohelp         \n");
  // With no extra text the heading ends right after [options]; 22 is the length of that heading
  // including its newline.
  EXPECT_EQ(UsageOf("prog", nullptr, table).substr(0, 22), "Usage: prog [options]\n");
}

}  // namespace
