/*
 * Loads the OCR plug-in on first use and asks its entry point for a recogniser, turning each
 * failure into a message for the caller.
 */
#include "xps/ocr_engine.h"

#include <mutex>
#include <string>

#include "options/shared_library.h"

namespace xps {
namespace {

struct Plugin {
  MakeOcrEngineFunction make = nullptr;
  std::string error;
};

// The load is tried only once per process, even from many threads; a failure is kept as well, so
// every later call gives the same error without trying again.
const Plugin& LoadPlugin() {
  static Plugin plugin;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string reasons;
    plugin.make = reinterpret_cast<MakeOcrEngineFunction>(
        options::OpenPluginEntry(TESSALY_OCR_PLUGIN_FROM_BINDIR, TESSALY_OCR_PLUGIN_BUILD_PATH, kMakeOcrEngineSymbol,
                                 "OCR plug-in", reasons));
    if (plugin.make != nullptr) return;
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
  // Zeroed so that a plug-in that fails without writing a reason is recognised, and the fallback
  // message is used instead.
  char reason[512] = "";
  std::unique_ptr<OcrEngine> engine(plugin.make(languages.c_str(), reason, sizeof reason));
  if (!engine) error = reason[0] != '\0' ? reason : "the OCR engine did not start";
  return engine;
}

}  // namespace xps
