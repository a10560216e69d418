#pragma once
// The one way the program's lines reach its terminal. Every line shown on standard output or standard error
// goes through the printer, which also keeps a status line (the progress of a long run) at the bottom of a
// terminal's standard error: a line printed while the status shows clears it first, so the line begins at
// the left margin and nothing is left behind it; the status's owner draws it again on its next update. No
// stream is replaced: the bytes on each stream are exactly the lines written to it, with or without a status.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace options {

class TerminalPrinter {
 public:
  // Writes text to standard output and flushes it, as it is.
  void Out(std::string_view text);
  // Outside text (names from files and lists) on standard output: as it is when standard output is not a
  // terminal, made TerminalSafe with its line breaks kept when it is one.
  void OutShown(std::string_view text);
  // Writes text to standard error and flushes it, as it is.
  void Err(std::string_view text);

  // Draws line (one that never wraps, without a line break) as the status on standard error in place of the
  // one shown, unless the terminal's cursor is not at the start of a line (a text without its line break
  // yet is never drawn over) or the same line shows already.
  void DrawStatus(const std::string& line);
  // Clears the status, if one shows.
  void ClearStatus();
  bool StatusShown();

 private:
  void Write(std::FILE* stream, bool sharesStatusTerminal, std::string_view text);
  void ClearLocked();

  std::mutex lock_;  // the status and every write go one at a time: the run's thread and the status's ticker
  bool statusShown_ = false;
  bool atLineStart_ = true;
  std::string statusLine_;  // as last drawn
};

// The program's printer: every part writes its lines through it, so the status line is cleared before each.
TerminalPrinter& Terminal();

}  // namespace options
