/*
 * Turns arbitrary bytes and numbers into text for XPS markup. EscapeXml reads its input one UTF-8
 * sequence at a time through DecodeUtf8, replaces bytes that start no valid sequence, drops
 * characters IsXmlChar rejects and escapes the rest. FormatNumber and FormatColor render values
 * with std::to_chars, which ignores the locale, and snprintf.
 */
#include "xps/xml_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace xps {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not a valid, shortest sequence.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t* out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  size_t length;
  uint32_t c;
  uint32_t minimum;
  // The lead byte picks the length and the minimum value that length may encode, so overlong forms
  // are refused: C0 80 decodes to 0, below the minimum 0x80.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text fails as a whole, and the caller then moves on by
  // one byte only.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Surrogates pass here; EscapeXml drops them later through IsXmlChar.
  if (c < minimum || c > 0x10FFFF) return 0;
  *out = c;
  return length;
}

}  // namespace

bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t c = 0;
    size_t length = DecodeUtf8(text, i, &c);
    // Only one byte is consumed per failure, so a truncated E2 82 followed by 'A' gives two U+FFFD
    // and then the 'A'.
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
      ++i;
      continue;
    }
    // A character IsXmlChar rejects appends nothing, but i still moves past its whole sequence, so
    // it simply vanishes.
    if (IsXmlChar(c)) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        // Valid sequences are copied as their original bytes, not re-encoded.
        default: out.append(text.substr(i, length));
      }
    }
    i += length;
  }
  return out;
}

std::string FormatNumber(double value) {
  // value == 0 is also true for -0, so both give "0".
  if (!std::isfinite(value) || value == 0) return "0";
  // The largest finite double has 309 digits in fixed notation, so 400 bytes leave room.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// %08X keeps leading zeros, so 0x00FF0000 becomes "#00FF0000"; the 16 bytes hold '#', eight digits
// and the terminator.
std::string FormatColor(uint32_t argb) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "#%08X", static_cast<unsigned>(argb));
  return buffer;
}

std::string FormatNumber(double value, int maxDecimals) {
  if (!std::isfinite(value)) return "0";
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, maxDecimals);
  if (result.ec != std::errc()) return "0";
  std::string text(buffer, result.ptr);
  // Zeros are trimmed only after a decimal point, so "100" stays whole; with 2 decimals 2.5 gives
  // "2.50" then "2.5", and 3.0001 gives "3.00", "3." and then "3".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Rounding a small negative, such as -0.001 to 2 decimals, leaves "-0.00", trimmed to "-0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace xps
