#pragma once
// The names of the standard papers as -paper takes them: "A4", "letter", "Envelope #10", "b4" (the JIS B4,
// as the paper table lists it first), in any letter case, with blanks and punctuation ignored.
#include <string>
#include <vector>

namespace printing {

// The standard paper number a name stands for; 0 when the text is no paper's name.
int PaperNumberFromName(const char* text);

// Up to three paper names nearest to text (by edits of its letters and digits), nearest first.
std::vector<std::string> ClosestPaperNames(const char* text);

}  // namespace printing
