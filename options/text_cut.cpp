#include "options/text_cut.h"

#include <cstring>

namespace options {

namespace {

// Length of the sequence a lead byte starts, 0 for a byte that cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // The cut falls before bytes[maxBytes]. Only a continuation byte there can mean a split sequence; look back
  // at most three bytes for the lead that starts it and cut before the lead when the sequence reaches past
  // the cut and is whole.
  if (!IsContinuation(bytes[maxBytes])) return maxBytes;
  for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
    size_t start = maxBytes - back;
    if (IsContinuation(bytes[start])) continue;
    size_t need = SequenceLength(bytes[start]);
    if (need == 0 || start + need <= maxBytes || start + need > length) return maxBytes;
    for (size_t k = start + 1; k < start + need; ++k) {
      if (!IsContinuation(bytes[k])) return maxBytes;
    }
    return start;
  }
  return maxBytes;
}

bool CopyTextCut(char* dest, size_t capacity, const char* text) {
  size_t length = std::strlen(text);
  size_t keep = Utf8CutLength(text, length, capacity - 1);
  std::memcpy(dest, text, keep);
  dest[keep] = '\0';
  return keep == length;
}

}  // namespace options
