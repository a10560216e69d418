#pragma once
// What the codes of a symbol font stand for. Text in SYMBOL_CHARSET addresses a font's own code page, not a
// character set: code 0x44 is Δ in Symbol and 👎 in Wingdings. A real symbol font holds those codes at
// U+F020-U+F0FF of its symbol character map; when the font that is drawn has none, the Unicode characters the
// codes stand for are drawn instead, from whatever face has them.
#include <cstdint>
#include <string_view>

namespace fonts {

// A symbol font's code c lives at kSymbolCodeBase + c in the font's symbol character map.
constexpr char32_t kSymbolCodeBase = 0xF000;

enum class SymbolSet {
  Symbol,     // Greek letters and mathematical signs; also the guess for symbol fonts not known here
  Wingdings,  // dingbats, pointing hands, clocks, arrows
  Webdings,   // pictographs
};

// The code page of a face by its name (case-insensitive).
SymbolSet SymbolSetOf(std::string_view faceName);
// True for the symbol fonts known here by name (Symbol, Wingdings, Webdings), which the font mapper gives their
// symbol code page even when a font asks for no particular character set.
bool IsKnownSymbolFace(std::string_view faceName);

// The symbol code (0x20-0xFF) that code point c addresses in a symbol font: c itself for U+0020-U+00FF,
// c - kSymbolCodeBase for U+F020-U+F0FF; -1 for any other code point, which is a character in its own right.
int SymbolCodeOf(char32_t c);

// The Unicode character that code 0x20-0xFF of `set` stands for; 0 for an unassigned code.
char32_t SymbolToUnicode(SymbolSet set, uint8_t code);

}  // namespace fonts
