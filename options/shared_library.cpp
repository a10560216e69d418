/*
 * Opens a plug-in by trying candidate paths in order: first the running executable's folder joined
 * with a relative path, then a fixed build path. It returns the first entry point found.
 */
#include "options/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace options {
namespace {

std::vector<std::string> PluginCandidates(const char* fromProgramFolder, const char* buildPath) {
  std::vector<std::string> candidates;
  char exe[PATH_MAX];
  // One byte is left spare because readlink writes no terminator; a failure returns -1, which
  // drops the program-folder candidate.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string dir(exe, static_cast<size_t>(length));
    dir.erase(dir.find_last_of('/') + 1);
    candidates.push_back(dir + fromProgramFolder);
  }
  candidates.push_back(buildPath);
  return candidates;
}

}  // namespace

void* OpenPluginEntry(const char* fromProgramFolder, const char* buildPath, const char* entryPoint,
                      const char* pluginName, std::string& error) {
  // Each failed candidate replaces this, so error holds only the last reason, and it stays empty
  // when no candidate is readable.
  std::string reasons;
  for (const std::string& path : PluginCandidates(fromProgramFolder, buildPath)) {
    if (access(path.c_str(), R_OK) != 0) continue;
    // Never closed: what the plug-in made may live until exit.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      reasons = why != nullptr ? why : path;
      continue;
    }
    if (void* entry = dlsym(library, entryPoint)) return entry;
    reasons = path + " is not this program's " + pluginName;
  }
  error = reasons;
  return nullptr;
}

}  // namespace options
