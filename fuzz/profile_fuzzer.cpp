// Profile (INI) reader: parses arbitrary bytes from memory and checks what the lookups rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "winapi/profile/profile_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  winapi::profile::ProfileFile file = winapi::profile::ParseProfile(bytes);
  for (const winapi::profile::ProfileSection& section : file.sections) {
    // First occurrences only: a lookup by the section's own name finds this very section.
    if (winapi::profile::FindSection(file, section.name) != &section) std::abort();
    for (const winapi::profile::ProfileKey& key : section.keys) {
      if (key.name.empty() || winapi::profile::FindKey(section, key.name) != &key) std::abort();
      if (key.value.find('\n') != std::string::npos || key.value.find('\0') != std::string::npos) std::abort();
      (void)winapi::profile::ParseProfileInt(key.value);
      for (std::size_t capacity : {0, 1, 2, 32, 200}) {
        std::size_t length = winapi::profile::FittingLength(key.value, capacity);
        if (capacity <= 1) {
          if (length != 0) std::abort();
          continue;
        }
        if (key.value.size() < capacity) {
          if (length != key.value.size()) std::abort();
          continue;
        }
        // A cut backs off at most three bytes and ends before a byte that starts a character, unless it
        // gave up on a run of more than three continuation bytes.
        std::size_t backoff = capacity - 1 - length;
        bool continuation = (static_cast<unsigned char>(key.value[length]) & 0xC0) == 0x80;
        if (backoff > 3 || (continuation && backoff != 3 && length != 0)) std::abort();
      }
    }
  }
  return 0;
}
