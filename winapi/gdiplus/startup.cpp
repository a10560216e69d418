// GdiplusStartup / GdiplusShutdown: a count of live start-ups. Nothing runs in the background, so there is
// no thread to suppress and no hooks to hand out.
#include <atomic>

#include "winapi/gdiplus/objects.h"

namespace {

std::atomic<int> g_startups{0};
std::atomic<ULONG_PTR> g_nextToken{1};

}  // namespace

namespace gdiplus {

bool IsStarted() { return g_startups.load() > 0; }

}  // namespace gdiplus

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  // The platform hands out its notification hooks only to callers that suppress its background thread.
  if (output != nullptr && !input->SuppressBackgroundThread) return InvalidParameter;
  if (output != nullptr) *output = GdiplusStartupOutput{nullptr, nullptr};
  *token = g_nextToken.fetch_add(1);
  ++g_startups;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  if (token == 0) return;
  int live = g_startups.load();
  while (live > 0 && !g_startups.compare_exchange_weak(live, live - 1)) {
  }
  // The session is over: what it cached is not carried into the next one.
  if (live == 1) gdiplus::ForgetLoadedImage();
}
