#pragma once
// File attributes and directory search.
//
// Search matches `*` (any run of characters) and `?` (one byte) against the names in the pattern's directory,
// case-sensitively, and returns the matches sorted by name without regard to ASCII case, ties broken by byte
// order, because directory order on Linux is arbitrary and a scanned batch must come out in page order.
// The pattern's directory is everything up to its last '/' or '\\' (the current directory when there is
// none); "." and ".." are never returned. Wildcards are honoured in the last component only.
#include "platform_types/win_types.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // times are 100 ns intervals since 1601-01-01 UTC
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];  // the name alone, without the directory
  CHAR cAlternateFileName[14];
};

// Attributes of the file or directory at `path` (directories FILE_ATTRIBUTE_DIRECTORY, files
// FILE_ATTRIBUTE_NORMAL, plus FILE_ATTRIBUTE_READONLY when not writable by the owner).
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND / ERROR_ACCESS_DENIED.
DWORD GetFileAttributesA(LPCSTR path);

// Starts a search and fills `data` with the first match. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when
// nothing matches, ERROR_PATH_NOT_FOUND when the directory cannot be read. The handle must be closed with
// FindClose. Names longer than MAX_PATH - 1 bytes are skipped (they cannot be returned whole).
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// The next match; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

namespace kernel {
// The wildcard rule of the search, exposed for callers that filter names themselves.
bool MatchesWildcard(const char* pattern, const char* name);
}  // namespace kernel
