#include "xps/ocr_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

namespace xps {
namespace {

// Where the plug-in is looked for: beside an installed program (bin/ -> lib/.../tessaly/), then where the
// build made it, so the program and the tests find it in a build tree too.
std::vector<std::string> PluginCandidates() {
  std::vector<std::string> candidates;
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string dir(exe, static_cast<size_t>(length));
    dir.erase(dir.find_last_of('/') + 1);
    candidates.push_back(dir + TESSALY_OCR_PLUGIN_FROM_BINDIR);
  }
  candidates.push_back(TESSALY_OCR_PLUGIN_BUILD_PATH);
  return candidates;
}

struct Plugin {
  MakeOcrEngineFunction make = nullptr;
  std::string error;
};

const Plugin& LoadPlugin() {
  static Plugin plugin;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string reasons;
    for (const std::string& path : PluginCandidates()) {
      if (access(path.c_str(), R_OK) != 0) continue;
      // Kept for the life of the process: recognisers made from it may live until exit.
      void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) {
        const char* why = dlerror();
        reasons = why != nullptr ? why : path;
        continue;
      }
      plugin.make = reinterpret_cast<MakeOcrEngineFunction>(dlsym(library, kMakeOcrEngineSymbol));
      if (plugin.make != nullptr) return;
      reasons = path + " is not this program's OCR plug-in";
    }
    plugin.error = "the OCR plug-in is missing or cannot be loaded" + (reasons.empty() ? "" : " (" + reasons + ")");
  });
  return plugin;
}

}  // namespace

std::unique_ptr<OcrEngine> MakeOcrEngine(const std::string& languages, std::string& error) {
  const Plugin& plugin = LoadPlugin();
  if (plugin.make == nullptr) {
    error = plugin.error;
    return nullptr;
  }
  char reason[512] = "";
  std::unique_ptr<OcrEngine> engine(plugin.make(languages.c_str(), reason, sizeof reason));
  if (!engine) error = reason[0] != '\0' ? reason : "the OCR engine did not start";
  return engine;
}

}  // namespace xps
