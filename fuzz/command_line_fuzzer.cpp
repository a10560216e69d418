// The command line is outside input: the bytes are split at NUL into argument tokens and parsed with the
// program's own option table; the result must keep every text field terminated within its capacity and leave
// the positional tokens in their order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "options/option_spec.h"
#include "watermark/watermark_spec.h"

using app::MakeOptionTable;
using app::OptionTable;
using app::RunSettings;

namespace {

void CheckTerminated(const char* field, size_t capacity) {
  if (std::memchr(field, '\0', capacity) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> tokens{"tessaly"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  tokens.push_back(current);

  std::vector<char*> argv;
  for (std::string& t : tokens) argv.push_back(t.data());
  argv.push_back(nullptr);
  std::vector<char*> before = argv;
  int argc = static_cast<int>(tokens.size());

  static RunSettings settings;
  std::memset(&settings, 0, sizeof settings);
  OptionTable table = MakeOptionTable(settings);
  ParseOptions(table.data(), argc, argv.data());

  if (argc < 1 || argc > static_cast<int>(tokens.size()) || argv[0] != before[0]) std::abort();
  // Positional tokens are a subsequence of the input, in order.
  size_t from = 1;
  for (int k = 1; k < argc; ++k) {
    while (from < before.size() && before[from] != argv[k]) ++from;
    if (from == before.size()) std::abort();
    ++from;
  }
  CheckTerminated(settings.printerName, sizeof settings.printerName);
  CheckTerminated(settings.paper, sizeof settings.paper);
  CheckTerminated(settings.watermarkFile, sizeof settings.watermarkFile);
  CheckTerminated(settings.watermark.text, sizeof settings.watermark.text);
  CheckTerminated(settings.watermark.colorText, sizeof settings.watermark.colorText);
  CheckTerminated(settings.watermark.font.lfFaceName, sizeof settings.watermark.font.lfFaceName);
  if (auto color = ToColorRef(settings.watermark.colorText); color && (*color >> 24) != 0) std::abort();
  return 0;
}
