/*
 * Drives ParseOptions over an option table bound to one Fields record. For each argument list it
 * checks the result, the positional arguments left in argv, every field the table writes and the
 * exact stderr text. Each case builds a fresh Fields and Table and copies its arguments into
 * writable strings; after the call it reads argc back as the count left, argv[0] included. A
 * second test pins which texts IsIntegerText and IsFloatText accept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_parsing.h"
#include "options/option_spec.h"

namespace {

// The fields a test table writes. The byte flags sit between neighbours that must stay 0, so a flag that
// writes more than its own byte shows.
struct Fields {
  int32_t flag = 0;
  uint8_t bytes[4] = {0, 0, 0, 0};
  int32_t number = 0;
  double real = 0;
  // The capacity of 8 matches the -s row, so at most 7 text bytes plus the terminator are stored;
  // abcdefghij becomes abcdefg.
  char text[8] = "";
};

struct Table {
  // The rows cover each option kind plus rows that must misbehave: a hidden kind, kinds -1 and 9
  // outside the enum, and an Int row aimed at the char array. The cases expect the -bad and
  // -mistyped rows to be reported as table errors.
  explicit Table(Fields& f)
      : rows{
            {"-f", OptionKind::Flag, &f.flag, 0, "a flag"},
            {"-b", OptionKind::Flag, &f.bytes[1], 0, "a byte flag"},
            {"-c", OptionKind::Flag, &f.bytes[2], 0, "another byte flag"},
            {"-n", OptionKind::Int, &f.number, 0, "a number"},
            {"-x", OptionKind::Float, &f.real, 0, "a real"},
            {"-s", OptionKind::String, f.text, 8, "a text"},
            {"-hidden", OptionKind::HiddenInt, &f.number, 0, "never matched"},
            {"-bad", static_cast<OptionKind>(-1), &f.number, 0, "no such kind"},
            {"-beyond", static_cast<OptionKind>(9), &f.number, 0, "no such kind, above the hidden ones"},
            {"-mistyped", OptionKind::Int, f.text, 8, "an Int row pointing at text"},
            {nullptr, OptionKind::Flag, std::monostate{}, 0, nullptr},
        } {}
  // Ten named rows, then a terminator whose name is null and whose target is std::monostate.
  OptionSpec rows[11];
};

// Mirrors the columns of a case; err is the exact stderr text and is empty when nothing is
// printed.
struct Expect {
  int result;
  std::vector<std::string> positional;
  int32_t flag;
  uint8_t byteB;
  uint8_t byteC;
  int32_t number;
  double real;
  std::string text;
  std::string err;
};

struct Case {
  const char* name;
  std::vector<const char*> args;  // after argv[0]
  Expect expect;
};

// Columns of expect: result, positional arguments left, flag, -b byte, -c byte, number, real, text, stderr.
const Case kCases[] = {
    {"nothing", {}, {1, {}, 0, 0, 0, 0, 0, "", ""}},
    {"positional only, order kept", {"a", "b"}, {1, {"a", "b"}, 0, 0, 0, 0, 0, "", ""}},
    {"options between positionals are removed",
     {"a", "-n", "5", "b", "-f"},
     {1, {"a", "b"}, 1, 0, 0, 5, 0, "", ""}},
    {"-- ends options and is removed",
     {"-f", "--", "-n", "x"},
     {1, {"-n", "x"}, 1, 0, 0, 0, 0, "", ""}},
    {"only the first -- is removed", {"--", "--", "-f"}, {1, {"--", "-f"}, 0, 0, 0, 0, 0, "", ""}},
    {"another letter case is positional", {"-F", "-N", "3"}, {1, {"-F", "-N", "3"}, 0, 0, 0, 0, 0, "", ""}},
    {"no prefix matching", {"-fl", "-n=3"}, {1, {"-fl", "-n=3"}, 0, 0, 0, 0, 0, "", ""}},
    {"unknown dashed token and lone dash are positional",
     {"-foo", "-"},
     {1, {"-foo", "-"}, 0, 0, 0, 0, 0, "", ""}},
    {"byte flags set only their own byte, in any order",
     {"-c", "-b"},
     {1, {}, 0, 1, 1, 0, 0, "", ""}},
    {"same flag twice stays 1", {"-b", "-b"}, {1, {}, 0, 1, 0, 0, 0, "", ""}},
    {"Int with a decimal point: 0 and the value stays",
     {"-n", "2.5", "-f"},
     {0, {"2.5"}, 1, 0, 0, 0, 0, "", ""}},
    {"Int with blanks or hex fails", {"-n", " 1", "-n", "0x10"}, {0, {" 1", "0x10"}, 0, 0, 0, 0, 0, "", ""}},
    {"value-less last option: 0, option removed", {"a", "-n"}, {0, {"a"}, 0, 0, 0, 0, 0, "", ""}},
    {"value-less last String option", {"-s"}, {0, {}, 0, 0, 0, 0, 0, "", ""}},
    {"empty Int value stores 0", {"-n", "7", "-n", ""}, {1, {}, 0, 0, 0, 0, 0, "", ""}},
    {"lone sign stores 0", {"-n", "-"}, {1, {}, 0, 0, 0, 0, 0, "", ""}},
    {"negative Int is a value, not an option", {"-n", "-12"}, {1, {}, 0, 0, 0, -12, 0, "", ""}},
    // The rejected value token stays in option position, so it is looked up in its turn.
    {"invalid Int value that names an option", {"-n", "-f"}, {0, {}, 1, 0, 0, 0, 0, "", ""}},
    {"later value wins", {"-n", "1", "-n", "+2"}, {1, {}, 0, 0, 0, 2, 0, "", ""}},
    {"Int beyond 32 bits fails and the value stays",
     {"-n", "99999999999", "-n", "-2147483649"},
     {0, {"99999999999", "-2147483649"}, 0, 0, 0, 0, 0, "", ""}},
    {"Int at the 32-bit limits", {"-n", "-2147483648", "-n", "2147483647"}, {1, {}, 0, 0, 0, 2147483647, 0, "", ""}},
    {"Float beyond a double fails", {"-x", "1e999"}, {0, {"1e999"}, 0, 0, 0, 0, 0, "", ""}},
    {"Float forms", {"-x", "-2.5e-3"}, {1, {}, 0, 0, 0, 0, -2.5e-3, "", ""}},
    {"Float with a trailing point", {"-x", "1."}, {1, {}, 0, 0, 0, 0, 1.0, "", ""}},
    {"Float lone point is 0", {"-x", "."}, {1, {}, 0, 0, 0, 0, 0, "", ""}},
    {"Float exponent without digits fails", {"-x", "1e+"}, {0, {"1e+"}, 0, 0, 0, 0, 0, "", ""}},
    {"Float inf fails", {"-x", "inf"}, {0, {"inf"}, 0, 0, 0, 0, 0, "", ""}},
    {"String value -- is stored", {"-s", "--", "-f"}, {1, {}, 1, 0, 0, 0, 0, "--", ""}},
    {"String value that names an option is stored", {"-s", "-f"}, {1, {}, 0, 0, 0, 0, 0, "-f", ""}},
    {"over-long String is cut to capacity - 1", {"-s", "abcdefghij"}, {1, {}, 0, 0, 0, 0, 0, "abcdefg", ""}},
    {"String cut never splits a UTF-8 sequence",
     {"-s", "abcdef\xC3\xA9"},
     {1, {}, 0, 0, 0, 0, 0, "abcdef", ""}},
    {"String of exactly capacity - 1 with a 2-byte char", {"-s", "abcde\xC3\xA9"},
     {1, {}, 0, 0, 0, 0, 0, "abcde\xC3\xA9", ""}},
    {"empty String value stored empty", {"-s", "abc", "-s", ""}, {1, {}, 0, 0, 0, 0, 0, "", ""}},
    {"bad value does not stop later options",
     {"-n", "x", "-s", "ok", "-f"},
     {0, {"x"}, 1, 0, 0, 0, 0, "ok", ""}},
    {"hidden option is positional", {"-hidden", "4"}, {1, {"-hidden", "4"}, 0, 0, 0, 0, 0, "", ""}},
    {"row of unknown kind: message, token consumed, result kept",
     {"-bad", "v"},
     {1, {"v"}, 0, 0, 0, 0, 0, "", "Internal error in arg table\n"}},
    {"row with a kind of 4 or more is never matched", {"-beyond", "1"}, {1, {"-beyond", "1"}, 0, 0, 0, 0, 0, "", ""}},
    {"row whose target does not fit its kind is a table error",
     {"-mistyped", "3"},
     {1, {"3"}, 0, 0, 0, 0, 0, "", "Internal error in arg table\n"}},
};

TEST(ParseOptions, EdgeCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    Table table(fields);
    std::vector<char*> argv;
    std::string program = "prog";
    // These are writable copies, because ParseOptions takes char* arguments and rewrites argv.
    std::vector<std::string> storage(c.args.begin(), c.args.end());
    argv.push_back(program.data());
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // argc excludes the trailing null, so argv[argc] stays null as it does in main's arguments.
    int argc = static_cast<int>(argv.size()) - 1;

    // stderr is captured only around the call, so err holds just what ParseOptions printed, such
    // as the table-error line.
    testing::internal::CaptureStderr();
    int result = ParseOptions(table.rows, argc, argv.data());
    std::string err = testing::internal::GetCapturedStderr();

    const Expect& e = c.expect;
    EXPECT_EQ(result, e.result);
    // Stops here if argc fell below 1, because the slice below would then start past its end.
    ASSERT_GE(argc, 1);
    EXPECT_STREQ(argv[0], "prog");
    // What follows argv[0] is the positional list in its original order, with consumed options and
    // their values taken out.
    std::vector<std::string> positional(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(positional, e.positional);
    EXPECT_EQ(fields.flag, e.flag);
    EXPECT_EQ(fields.bytes[0], 0);
    EXPECT_EQ(fields.bytes[1], e.byteB);
    EXPECT_EQ(fields.bytes[2], e.byteC);
    EXPECT_EQ(fields.bytes[3], 0);
    EXPECT_EQ(fields.number, e.number);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so -2.5e-3 parsed from text matches
    // the literal.
    EXPECT_DOUBLE_EQ(fields.real, e.real);
    EXPECT_EQ(fields.text, e.text);
    EXPECT_EQ(err, e.err);
  }
}

// Each text is tried against both checks. An empty text or a lone sign passes both, which is why
// -n followed by an empty value or by - stores 0 in the cases above.
TEST(ParseOptions, NumberTextRules) {
  // Columns: text, accepted as integer, accepted as float.
  struct Row {
    const char* text;
    int integer;
    int real;
  };
  const Row kRows[] = {
      {"", 1, 1},     {"-", 1, 1},    {"+", 1, 1},     {"+-1", 0, 0},   {"12", 1, 1},   {"1.", 0, 1},
      {".5", 0, 1},   {".", 0, 1},    {"-.", 0, 1},    {"1E5", 0, 1},   {"e5", 0, 0},   {"1e", 0, 0},
      {"1.2.3", 0, 0}, {"1,5", 0, 0}, {"inf", 0, 0},  {"1 ", 0, 0},    {"0x1", 0, 0},  {"-2.5e-3", 0, 1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string("text '") + r.text + "'");
    // A digit run with a point or an exponent passes only IsFloatText, as 1. and 1E5 do; a text
    // with a blank, a hex prefix or a second point passes neither.
    EXPECT_EQ(options::IsIntegerText(r.text), r.integer);
    EXPECT_EQ(options::IsFloatText(r.text), r.real);
  }
}

}  // namespace
