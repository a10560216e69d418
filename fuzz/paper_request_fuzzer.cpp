// The -paper text and the DEVMODEA paper rules: any bytes must give a request (or a refusal) without
// undefined behaviour, and the request's values stay within what ParsePaperSpec promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printing/paper_request.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"

using printing::ParsePaperSpec;
using printing::PrinterChangeRequest;
using printing::WhyPaperRefused;
using printing::kPaperCapacity;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  char paper[kPaperCapacity] = {};
  size_t length = size < sizeof paper - 1 ? size : sizeof paper - 1;
  std::memcpy(paper, data, length);
  char typed[kPaperCapacity];
  std::memcpy(typed, paper, sizeof typed);
  PrinterChangeRequest request{};
  int result = ParsePaperSpec(/*debug=*/false, paper, &request);
  // What the user is told when the printer refuses the text.
  if (WhyPaperRefused(typed, ERROR_INVALID_PARAMETER).empty()) std::abort();
  if (result == 0 && paper[0] != '\0') std::abort();
  DWORD fields = request.dmFields;
  if (fields != 0 && fields != DM_PAPERSIZE && fields != (DM_PAPERLENGTH | DM_PAPERWIDTH)) std::abort();

  // The same bytes as settings handed to the driver.
  if (size >= sizeof(DEVMODEA) * 2) {
    DEVMODEA base;
    DEVMODEA input;
    std::memcpy(&base, data, sizeof base);
    std::memcpy(&input, data + sizeof base, sizeof input);
    spooler::FormLookup none;
    spooler::ResolvePaper(base, none);
    spooler::NamesValidPaper(input, none);
    spooler::MergeDevMode(base, input, none);
    spooler::FormNameOf(input);
  }
  return 0;
}
