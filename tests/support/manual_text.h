#pragma once
// Reading the hand-written manual pages, bash completions and Markdown tables, so tests can hold them to the
// code they describe.
#include <string>
#include <vector>

namespace testsupport {

std::vector<std::string> Lines(const std::string& text);

// The lines of the manual page's section `name` (".SH name"), up to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& name);

// The heading lines of a section's tagged paragraphs (the line after each ".TP").
std::vector<std::string> TaggedHeadings(const std::vector<std::string>& section);

// Text as troff shows it: "\-" is a dash, and the font requests and their quotes are dropped.
std::string Shown(std::string line);

// Whitespace-separated words, trailing commas and full stops dropped.
std::vector<std::string> Words(const std::string& text);

// The cells of a Markdown table row, trimmed; empty for any other line.
std::vector<std::string> TableCells(const std::string& line);

// The rows of the Markdown table whose header row begins with `firstHeader`.
std::vector<std::vector<std::string>> TableRows(const std::string& document, const std::string& firstHeader);

// The words of the double-quoted text that follows `start` in script, which may run over several lines.
std::vector<std::string> QuotedWordsAfter(const std::string& script, const std::string& start);

// A completion script's `local variable="..."` list.
std::vector<std::string> CompletionList(const std::string& script, const std::string& variable);

}  // namespace testsupport
