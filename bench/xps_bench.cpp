// Printing documents of A4 pages at 300 dpi through GDI (StretchDIBits on a printer DC) into the XPS driver:
// pages per second and the peak memory of each run. The driver streams, so the peak must not grow with the
// page count: a 300-page run should peak within 1.5x of a 10-page run.
//
// Each page's image differs from the last (its first row carries the page number), so no page is shared as a
// resource and every page is encoded. Peak memory is the process's resident high-water mark, reset before each
// run through /proc/self/clear_refs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "winapi/gdi/dc.h"
#include "winapi/gdi/gdi.h"
#include "xps/xps_driver.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi

imaging::Dib MakeScan(int bits) {
  imaging::Dib dib;
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = kWidth;
  dib.header.biHeight = kHeight;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(bits);
  dib.header.biCompression = BI_RGB;
  if (bits == 1) dib.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  dib.bits.assign(dib.Stride() * kHeight, 0);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = dib.TopRow(y);
    if (bits == 24) {
      // A photograph-like page: smooth gradients with a little sensor noise.
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        const int n = static_cast<int>((noise >> 16) & 7);
        row[3 * x] = static_cast<uint8_t>((x * 255 / kWidth + n) & 0xFF);
        row[3 * x + 1] = static_cast<uint8_t>((y * 255 / kHeight + n) & 0xFF);
        row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 24 + n) & 0xFF);
      }
    } else {
      // A text-like page: white with lines of dark "words".
      memset(row, 0xFF, dib.Stride());
      if ((y / 30) % 2 == 1 && y % 30 < 22) {
        for (int x = 200; x < kWidth - 200; ++x) {
          noise = noise * 1103515245u + 12345u;
          if ((x / 40) % 5 != 4 && ((noise >> 16) & 3) != 0) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        }
      }
    }
  }
  return dib;
}

long ReadStatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
  }
  return -1;
}

void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_PrintA4Pages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  imaging::Dib scan = MakeScan(bits);
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + scan.palette.size() * sizeof(RGBQUAD));
  memcpy(info.data(), &scan.header, sizeof(BITMAPINFOHEADER));
  if (!scan.palette.empty()) memcpy(info.data() + sizeof(BITMAPINFOHEADER), scan.palette.data(), 8);
  char dir[] = "/tmp/tessaly-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string output = std::string(dir) + "/bench.xps";

  PrinterDeviceSetup setup;
  setup.driverName = "Microsoft XPS Document Writer v4";
  setup.dpiX = setup.dpiY = 600;
  setup.paperWidthDots = setup.printableWidthDots = 4960;
  setup.paperHeightDots = setup.printableHeightDots = 7016;

  long peakKb = 0;
  double fileBytes = 0;
  for (auto _ : state) {
    ResetPeak();
    HDC dc = gdi::CreatePrinterDC(std::make_unique<xps::XpsDriver>(), setup, "bench", nullptr);
    DOCINFOA doc{sizeof(DOCINFOA), "bench", output.c_str(), nullptr, 0};
    StartDocA(dc, &doc);
    SetStretchBltMode(dc, COLORONCOLOR);
    for (int page = 0; page < pages; ++page) {
      memcpy(scan.TopRow(0), &page, sizeof page);  // every page a picture of its own
      StartPage(dc);
      StretchDIBits(dc, 0, 0, 4960, 7016, 0, 0, kWidth, kHeight, scan.bits.data(),
                    reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
      EndPage(dc);
    }
    if (EndDoc(dc) <= 0) state.SkipWithError(gdi::LastDriverMessage(dc).c_str());
    DeleteDC(dc);
    peakKb = ReadStatusKb("VmHWM:");
    FILE* f = fopen(output.c_str(), "rb");
    if (f != nullptr) {
      fseek(f, 0, SEEK_END);
      fileBytes = static_cast<double>(ftell(f));
      fclose(f);
    }
    unlink(output.c_str());
  }
  rmdir(dir);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["peak_MiB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["file_MiB"] = fileBytes / (1024.0 * 1024.0);
}

BENCHMARK(BM_PrintA4Pages)
    ->ArgNames({"pages", "bits"})
    ->ArgsProduct({{10, 100, 300}, {1, 24}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
