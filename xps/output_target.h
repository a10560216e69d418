#pragma once
// Whether a print job may put its package where its output path points. The driver replaces only what is
// plainly its own kind of file, so a mistyped or shell-expanded output name never destroys someone's data.
#include <string>

namespace xps {

// 0 when a package may be written at path: nothing is there (or a dangling link), an empty regular file
// (as mktemp leaves one), or an XPS package (a zip holding [Content_Types].xml and _rels/.rels). Otherwise
// the errno-style reason: EISDIR for a folder, ENODEV for a device, pipe or socket, EEXIST for a file that
// holds something else, or the error met while looking (EACCES when it cannot be read, ...).
int WhyNotReplaceable(const std::string& path);

// True when the file open at fd, size bytes long, is a zip whose central directory names the two parts
// every XPS package has. Reads only the directory, never the parts.
bool IsXpsPackage(int fd, long long size);

}  // namespace xps
