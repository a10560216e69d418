#include "app/user_notice.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace app {

namespace {
char g_programName[200] = "tessaly";
}  // namespace

void SetNoticeProgramName(const char* name) {
  if (name && *name) std::snprintf(g_programName, sizeof g_programName, "%s", name);
}

void TellUser(const char* subject, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s: %s: %s\n", g_programName, subject, text);
  std::fflush(stderr);
}

const char* FileProblem(int error) {
  switch (error) {
    case ENOENT: return "no such file or folder";
    case EACCES: return "permission denied";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the path is too long";
    case ELOOP: return "too many symbolic links in the path";
    case EISDIR: return "it is a folder, not a file";
    default: return std::strerror(error);
  }
}

}  // namespace app
