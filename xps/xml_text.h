#pragma once
// Text and numbers as the XPS markup takes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "winapi/gdi/print_driver.h"

namespace xps {

// Makes arbitrary bytes safe as XML attribute or element text: invalid UTF-8 becomes U+FFFD, characters XML 1.0
// forbids (C0 controls except TAB/LF/CR, lone surrogates, U+FFFE, U+FFFF) are dropped, & < > " ' are escaped
// and TAB, LF, CR are written as character references so attribute normalisation keeps them.
std::string EscapeXml(std::string_view text);

// A number in the C locale with '.' as the decimal point, shortest form that reads back the same value, no
// exponent; -0 and non-finite values are written as 0.
std::string FormatNumber(double value);

// "#AARRGGBB".
std::string FormatColor(uint32_t argb);

// "m11,m12,m21,m22,dx,dy".
std::string FormatMatrix(const gdi::Matrix& m);

}  // namespace xps
