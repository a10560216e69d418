/*
 * Parses a colour text the way "%x" would: skips white space, takes an optional sign and prefix,
 * then reads hexadecimal digits. It then swaps the red and blue bytes into COLORREF order.
 */
#include "watermark/watermark_spec.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsScanfSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<COLORREF> ToColorRef(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  while (IsScanfSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" counts as a prefix only when a digit follows; otherwise the "0" alone is the number.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  // A text with no digit after its sign or prefix, such as "-" or "xyz", gives nothing.
  if (HexDigitValue(*p) < 0) return std::nullopt;
  uint32_t value = 0;
  // Digits that overflow shift out of the top, so only the last eight count.
  for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) value = (value << 4) | static_cast<uint32_t>(digit);
  // Negation wraps in unsigned arithmetic: "-1" gives 0xFFFFFFFF, whose low 24 bits are white.
  if (negative) value = 0u - value;
  // Example: 0x123456 becomes 0x00563412.
  return ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}
