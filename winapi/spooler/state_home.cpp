/*
 * Works out the spooler's state directory from the environment on every call, and creates or
 * checks it. StateHome picks TESSALY_HOME, else an absolute XDG_STATE_HOME, else the home
 * directory's .local/state, and adds /tessaly to the last two. RegistryPath, MakeStateHome and
 * StateHomeWritable all build on it.
 */
#include "winapi/spooler/state_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace spooler {

namespace {
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// HOME wins when it is not empty, then the password entry of the real user, and /tmp last, so a
// path is always returned.
std::string HomeDirectory() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

bool IsWritableDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}
}  // namespace

std::string StateHome() {
  std::string home = Env("TESSALY_HOME");
  if (!home.empty()) return home;
  std::string xdg = Env("XDG_STATE_HOME");
  if (xdg.empty() || xdg[0] != '/') xdg = HomeDirectory() + "/.local/state";
  return xdg + "/tessaly";
}

std::string RegistryPath() { return StateHome() + "/spooler.db"; }

bool MakeStateHome() {
  std::string path = StateHome();
  // Makes each prefix in turn, starting after a leading slash: for /a/b/c that is /a, /a/b, then
  // /a/b/c. Prefixes that exist give EEXIST and are passed over. The final check rejects a path
  // that exists but is not a writable directory.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsWritableDirectory(path);
}

bool StateHomeWritable() {
  std::string path = StateHome();
  struct stat st {};
  // A missing state home is created rather than reported as unwritable.
  if (stat(path.c_str(), &st) != 0) return MakeStateHome();
  if (!IsWritableDirectory(path)) return false;
  std::string registry = RegistryPath();
  // A registry that does not exist yet is acceptable; one that exists must be readable and
  // writable.
  return stat(registry.c_str(), &st) != 0 || access(registry.c_str(), R_OK | W_OK) == 0;
}

}  // namespace spooler
