#pragma once
// Text and numbers as the XPS markup takes them.
#include <cstdint>
#include <string>
#include <string_view>

namespace xps {

// Makes arbitrary bytes safe as XML attribute or element text: invalid UTF-8 becomes U+FFFD, characters XML 1.0
// forbids (C0 controls except TAB/LF/CR, lone surrogates, U+FFFE, U+FFFF) are dropped, & < > " ' are escaped
// and TAB, LF, CR are written as character references so attribute normalisation keeps them.
std::string EscapeXml(std::string_view text);
// The same, named for attribute values.
inline std::string EscapeAttribute(std::string_view text) { return EscapeXml(text); }
// True for a character XML 1.0 allows in a document.
bool IsXmlChar(char32_t c);

// A number in the C locale with '.' as the decimal point, shortest form that reads back the same value, no
// exponent; -0 and non-finite values are written as 0.
std::string FormatNumber(double value);
// The same rounded to at most maxDecimals decimals, trailing zeros dropped.
std::string FormatNumber(double value, int maxDecimals);

// "#AARRGGBB".
std::string FormatColor(uint32_t argb);

}  // namespace xps
