#pragma once
// Profile (INI) file reading, the platform's GetPrivateProfileStringA and GetPrivateProfileIntA.
//
// File syntax (see profile_parse.h): "[section]" lines open sections, "key=value" lines fill them, lines whose
// first non-blank character is ';' are comments. Section and key names match without regard to ASCII case;
// the first occurrence of a section or of a key within it wins; blanks around names and values are trimmed;
// a value wholly enclosed in a pair of matching single or double quotes loses them.
//
// lpFileName is an ordinary path, relative paths resolve against the current directory. A file that is
// missing, is not a regular file, cannot be read or is larger than kMaxProfileFileBytes reads as empty, so
// every lookup gives its default. Texts are UTF-8 (the ANSI code page); a value cut to a buffer is cut at
// the last whole character that fits, never inside a UTF-8 sequence.
#include <cstddef>
#include <memory>

#include "platform_types/win_types.h"

// Copies the value of lpKeyName in section lpAppName into lpReturnedString (capacity nSize chars, including
// the terminator) and gives the number of chars copied, not counting the terminator.
//   - Key found: its value, cut to fit. A cut value gives at most nSize - 1 (less when the cut had to back
//     off to a character boundary).
//   - Key, section or file not found: lpDefault (null counts as "") without its trailing blanks, cut the
//     same way.
//   - lpAppName null: the names of all sections; lpKeyName null: the names of the keys of the section. Each
//     name ends with a NUL and the list with a second NUL; the result counts everything but that last NUL.
//     A list that does not fit is cut, ends with two NULs, and gives nSize - 2 (0 when nSize < 2).
//   - lpReturnedString null or nSize 0: nothing is written, 0.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);

// The value of lpKeyName in section lpAppName read as a signed decimal integer: leading blanks, an optional
// sign, then the digits up to the first other character ("12px" is 12, "px" is 0); values beyond the 32-bit
// range saturate. A missing key, section or file, or an empty value, gives nDefault. The result is the
// integer's bit pattern as UINT, so (INT) of it recovers negative values.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);

namespace winapi::profile {

// Files larger than this read as empty rather than being loaded whole into memory.
constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

// While one exists on a thread, the profile calls on that thread read each file at most once and answer
// later lookups of the same path from that reading, so a caller that reads many keys of one file in one go
// does not re-read it for every key. Changes made to the file during its lifetime are not seen. Scopes nest:
// the innermost one answers. Not copyable; destroy it on the thread that made it.
class ScopedProfileCache {
public:
  ScopedProfileCache();
  ~ScopedProfileCache();
  ScopedProfileCache(const ScopedProfileCache&) = delete;
  ScopedProfileCache& operator=(const ScopedProfileCache&) = delete;

  struct Entries;  // the files read so far, by path
  friend struct CacheAccess;

private:
  std::unique_ptr<Entries> entries_;
  ScopedProfileCache* outer_;
};

}  // namespace winapi::profile
