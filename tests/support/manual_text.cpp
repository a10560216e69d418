/*
 * Line-level readers for hand-written manual pages, Markdown tables and bash completion scripts,
 * which tests compare with the code. Lines splits text into lines. Section and TableRows walk
 * those lines as a small state machine that switches on at a start marker and stops at the first
 * line that ends the block. Shown and Words reduce a heading to the bare words the tests compare.
 */
#include "tests/support/manual_text.h"

#include <algorithm>
#include <sstream>

namespace testsupport {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Section(const std::string& page, const std::string& name) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : Lines(page)) {
    // Only the first section with exactly this heading is kept, because the next .SH after it ends
    // the walk; a heading written in quotes never matches.
    if (line.rfind(".SH ", 0) == 0) {
      if (inside) break;
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TaggedHeadings(const std::vector<std::string>& section) {
  std::vector<std::string> headings;
  // A .TP on the last line has no heading after it and is skipped.
  for (size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") headings.push_back(section[i + 1]);
  }
  return headings;
}

std::string Shown(std::string line) {
  for (const char* request : {".BR ", ".BI ", ".B ", ".I "}) {
    if (line.rfind(request, 0) == 0) line.erase(0, std::string(request).size());
  }
  // Only the backslash is dropped, so \- becomes -.
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
  return line;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::vector<std::string> TableCells(const std::string& line) {
  std::vector<std::string> cells;
  // Splitting starts after the leading bar, so "| a | b |" gives a and b; getline yields no cell
  // after the closing bar.
  if (line.empty() || line[0] != '|') return cells;
  std::istringstream in(line.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const size_t first = cell.find_first_not_of(' ');
    const size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

std::vector<std::vector<std::string>> TableRows(const std::string& document, const std::string& firstHeader) {
  std::vector<std::vector<std::string>> rows;
  bool inside = false;
  for (const std::string& line : Lines(document)) {
    std::vector<std::string> cells = TableCells(line);
    if (cells.empty()) {
      if (inside) break;
      continue;
    }
    if (!inside) {
      inside = cells[0] == firstHeader;
      continue;
    }
    // The separator row under the header is skipped, and the first line that is not a table row
    // ends the table.
    if (cells[0].find("---") == std::string::npos) rows.push_back(cells);
  }
  return rows;
}

std::vector<std::string> QuotedWordsAfter(const std::string& script, const std::string& start) {
  const size_t at = script.find(start);
  if (at == std::string::npos) return {};
  const size_t begin = at + start.size();
  // Without a closing quote the find returns npos, so the words run to the end of the script.
  return Words(script.substr(begin, script.find('"', begin) - begin));
}

std::vector<std::string> CompletionList(const std::string& script, const std::string& variable) {
  return QuotedWordsAfter(script, "local " + variable + "=\"");
}

}  // namespace testsupport
