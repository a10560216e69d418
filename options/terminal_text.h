#pragma once
// Outside text (file names, printer names, paths from a list) shown to a person: a name holding control
// characters must not drive their terminal (retitle it, move the cursor, hide what follows).
#include <string>
#include <string_view>

namespace options {

// The text with each control character (C0, DEL, and the C1 range U+0080 to U+009F, also as a stray byte
// 0x80 to 0x9F outside a UTF-8 sequence) replaced by '?'. Other bytes, well-formed or not, stay.
// keepLineBreaks keeps line feeds and tabs, for whole lines of output whose own line ends must stay. Text
// without such characters comes back byte for byte.
std::string TerminalSafe(std::string_view text, bool keepLineBreaks = false);

}  // namespace options
