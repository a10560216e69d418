#pragma once
// The runtime library's path operations, with Linux rules: splitting accepts both '/' and '\\' as separators,
// joining writes '/', and the drive part is always empty (Linux has no drives). Paths are UTF-8 byte strings.
#include <cstddef>

#include "platform_types/win_types.h"

constexpr int _MAX_PATH = MAX_PATH;  // 260 bytes, terminator included
constexpr int _MAX_DRIVE = 3;
// Any component of a path that fits _MAX_PATH fits these, so a split never has to cut.
constexpr int _MAX_DIR = MAX_PATH;
constexpr int _MAX_FNAME = MAX_PATH;
constexpr int _MAX_EXT = MAX_PATH;

// Splits path into its parts; any output may be null, each non-null one must hold its _MAX_* bytes.
//   drive: always "".
//   dir:   everything up to and including the last '/' or '\\' ("" when there is none).
//   fname: the rest up to its last '.' (the whole rest when it has no '.').
//   ext:   from that last '.' to the end, the dot included ("" when there is no '.'). A name that starts with
//          its only dot (".profile") is all extension, as the platform splits it.
// A part longer than its buffer is cut to the buffer (only possible for a path longer than _MAX_PATH - 1).
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// Joins the parts into path (a buffer of _MAX_PATH bytes); null parts count as empty. drive is ignored. A '/'
// is added after a non-empty dir that does not end in '/' or '\\', and a '.' before a non-empty ext that does
// not start with one. When the result does not fit, path is set to "" (a path is never cut short).
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

// As _makepath, into a buffer of size bytes. Returns 0, or ERANGE (path set to "") when the result does not
// fit, EINVAL when path is null or size is 0.
int _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname, const char* ext);

// The absolute form of relPath: a path not starting with '/' is taken relative to the current directory;
// "." and ".." components are folded and repeated '/' collapsed, without resolving links and without
// requiring that the path exists. Only '/' separates components here, since the result is used to open files
// and '\\' is an ordinary character in Linux file names. An empty or null relPath gives the current
// directory. Writes into absPath (maxLength bytes) and returns it; with absPath null, returns a new buffer of
// _MAX_PATH bytes that the caller releases with free(). Returns null, leaving absPath's contents unspecified,
// when the result does not fit or the current directory cannot be read.
char* _fullpath(char* absPath, const char* relPath, size_t maxLength);
