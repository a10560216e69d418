#pragma once
// Unicode simple case folding (the one-to-one mappings of the Unicode character database, statuses C and S),
// so names that differ only in letter case compare equal in every script: "ünï" and "ÜNÏ", "Σ" and "ς",
// "ẞ" and "ß". One-to-many foldings ("ß" to "ss") are left out, so a folded text keeps its length in code
// points and a name never matches a name of another length.
#include <string>
#include <string_view>

namespace options {

// The code point's simple case folding; itself when it has none.
char32_t FoldCase(char32_t codePoint);

// UTF-8 text with every code point folded. Bytes that are not well-formed UTF-8 are kept as they are.
std::string FoldCaseUtf8(std::string_view text);

// True when the two texts are equal after folding.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace options
