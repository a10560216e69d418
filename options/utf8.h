#pragma once
// UTF-8 and UTF-16 conversion for text and file names alike (the ANSI code page is UTF-8). They sit in the
// lowest layer so that option values, wide-character platform calls and their paths, the metafile players and
// the XPS markup all convert the same way. Invalid input never fails: each malformed sequence (bad lead byte,
// missing or unexpected continuation, overlong form, surrogate code point, value above U+10FFFF) becomes one
// U+FFFD, and decoding resumes at the next byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace options {

constexpr char32_t kReplacementChar = 0xFFFD;

// Code points of `bytes`, malformed sequences replaced.
std::u32string DecodeUtf8(std::string_view bytes);
// UTF-16 code units of `bytes` (non-BMP characters as surrogate pairs), malformed sequences replaced.
std::u16string Utf8ToUtf16(std::string_view bytes);
// Code points of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::u32string DecodeUtf16(std::u16string_view units);
// Appends the UTF-8 form of one code point; surrogates and values above U+10FFFF append U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);
std::string EncodeUtf8(std::u32string_view codePoints);

}  // namespace options
