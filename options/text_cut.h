#pragma once
// Copying text into a fixed-capacity buffer without ever splitting a UTF-8 sequence.
#include <cstddef>

namespace options {

// The number of leading bytes of text (length bytes long) to keep so that the result is at most maxBytes
// long and does not end inside a UTF-8 sequence that text completes. Bytes that are not well-formed UTF-8
// are cut as single bytes.
size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes);

// Copies text into dest of capacity bytes (capacity > 0), cut as Utf8CutLength says to capacity - 1 bytes,
// and NUL-terminates it. Returns true when nothing was cut.
bool CopyTextCut(char* dest, size_t capacity, const char* text);

}  // namespace options
