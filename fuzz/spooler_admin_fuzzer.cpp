// tessaly-spooler's readers of outside text: its command line (arguments separated by NUL bytes), the margin
// and paper texts, and the JSON strings it writes back, which must stay free of raw control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/spooler_admin/admin_command_line.h"
#include "app/spooler_admin/json_writer.h"
#include "app/spooler_admin/paper_text.h"
#include "app/spooler_admin/per_page_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t start = 0;;) {
    size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  spooler_admin::UsageError error;
  auto command = spooler_admin::ReadAdminCommandLine(args, &error);
  if (!command && error.subject.empty() && error.message.empty()) std::abort();

  for (const std::string& arg : args) {
    if (auto margins = spooler_admin::ReadMargins(arg)) {
      for (LONG side : {margins->left, margins->top, margins->right, margins->bottom}) {
        if (side < 0 || side > 1000000) std::abort();
      }
    }
    spooler_admin::ReadPaperText(arg, nullptr);
    spooler_admin::IsPerPageFormName(arg);
  }
  std::string json = spooler_admin::JsonWriter().String(text).text();
  for (char c : json) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
