/*
 * Checks TerminalSafe, which turns control characters in text bound for a terminal into question
 * marks. C1 controls are replaced whether they are raw or UTF-8 encoded. Printable characters
 * beyond ASCII and bytes that are not UTF-8 stay as they are.
 */
#include "options/terminal_text.h"

#include <gtest/gtest.h>

namespace options {
namespace {

TEST(TerminalSafe, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    const char* name;
    std::string text;
    bool keepLineBreaks;
    std::string shown;
  };
  const Case kCases[] = {
      {"a plain name stays byte for byte", "scan 01.jpg", false, "scan 01.jpg"},
      {"letters beyond ASCII stay", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.png", false, "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.png"},
      {"an escape sequence that retitles the terminal", "x\033]0;owned\007.jpg", false, "x?]0;owned?.jpg"},
      {"a line break inside a name", "a\nb.png", false, "a?b.png"},
      {"line breaks of a whole line are kept when asked", "a\tb\n", true, "a\tb\n"},
      {"carriage return and DEL", "a\rb\x7F", true, "a?b?"},
      {"a C1 control (CSI) written in UTF-8", "a\xC2\x9B" "31m", false, "a?31m"},
      {"a stray C1 byte, which an 8-bit terminal takes for CSI", "a\x9B" "31m", false, "a?31m"},
      {"other bytes that are not UTF-8 stay as they are", "bad\xFF", false, "bad\xFF"},
  };
  // Carriage return and DEL are replaced even when line breaks are kept; the tab and line feed
  // pass through in that mode.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalSafe(c.text, c.keepLineBreaks), c.shown);
  }
}

}  // namespace
}  // namespace options
