/*
 * Turns typed paper names into standard paper numbers and suggests near names for text that
 * matches none. Both public functions compare only Folded forms and look only at papers with a
 * fixed size. PaperNumberFromName tries full names first and then names without their
 * parenthesised qualifier, so a full name wins over a shortened one. ClosestPaperNames ranks every
 * fixed-size paper by EditDistance to the text and keeps at most three close ones.
 */
#include "printing/paper_names.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "winapi/papers/standard_papers.h"

namespace printing {

namespace {

// Lower-case letters and digits only: "Envelope #10" and "envelope10" are the same name.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// The name without its parenthesised qualifier, "B4 (JIS)" read as "B4".
std::string Short(std::string_view name) {
  const size_t open = name.find('(');
  // A name without a parenthesis gives an empty string, which never equals the non-empty wanted
  // text, so only qualified names take part in the second pass.
  if (open == std::string_view::npos) return {};
  const size_t close = name.find(')', open);
  std::string shortName(name.substr(0, open));
  if (close != std::string_view::npos) shortName += name.substr(close + 1);
  return Folded(shortName);
}

// Levenshtein distance using one row: diagonal keeps the previous row's value at j-1 before it is
// overwritten, so "a4" against "a5" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

int PaperNumberFromName(const char* text) {
  if (text == nullptr) return 0;
  const std::string wanted = Folded(text);
  // Text with no letters or digits names no paper, even if it is not empty.
  if (wanted.empty()) return 0;
  for (const StandardPaper& paper : StandardPapers()) {
    if (HasFixedSize(paper) && Folded(paper.name) == wanted) return paper.number;
  }
  for (const StandardPaper& paper : StandardPapers()) {
    if (HasFixedSize(paper) && Short(paper.name) == wanted) return paper.number;
  }
  return 0;
}

std::vector<std::string> ClosestPaperNames(const char* text) {
  const std::string wanted = Folded(text ? text : "");
  struct Candidate {
    size_t distance;
    short number;
    const char* name;
  };
  std::vector<Candidate> candidates;
  for (const StandardPaper& paper : StandardPapers()) {
    if (!HasFixedSize(paper)) continue;
    candidates.push_back({EditDistance(wanted, Folded(paper.name)), paper.number, paper.name});
  }
  // The sort is stable, so papers at equal distance keep their order in the paper table.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  std::vector<std::string> names;
  // Only names a slip of the keyboard away; a text unlike every name gets the most used ones.
  const size_t nearEnough = std::max<size_t>(2, wanted.size() / 3);
  for (const Candidate& candidate : candidates) {
    if (names.size() == 3 || candidate.distance > nearEnough) break;
    names.emplace_back(candidate.name);
  }
  return names;
}

}  // namespace printing
