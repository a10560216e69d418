// Decoding cost of the pages Tessaly meets most: an A4 page at 300 dots per inch as a JPEG photo and as a
// CCITT G4 fax/scan TIFF, and a 100-page G4 TIFF walked the way page conversion walks it (select frame n, load
// the file again), which is where re-reading the file for every page would show.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#include "render/image_source.h"
#include "tests/imaging/image_fixtures.h"

namespace {

constexpr uint32_t kA4Width = 2480;  // 210 mm at 300 dpi
constexpr uint32_t kA4Height = 3508;  // 297 mm at 300 dpi

// A file in the temporary directory for the life of the process.
class BenchFile {
 public:
  BenchFile(const char* suffix, const std::vector<uint8_t>& bytes) {
    path_ = std::string("/tmp/tessaly-bench-") + std::to_string(getpid()) + suffix;
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~BenchFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

image_fixtures::TiffPage A4G4Page() {
  image_fixtures::TiffPage page;
  page.width = kA4Width;
  page.height = kA4Height;
  page.bitsPerSample = 1;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.compression = COMPRESSION_CCITTFAX4;
  page.xResolution = 300;
  page.yResolution = 300;
  return page;
}

const BenchFile& A4Jpeg() {
  static const BenchFile file(".jpg", [] {
    image_fixtures::JpegSpec spec;
    spec.width = kA4Width;
    spec.height = kA4Height;
    spec.pattern = true;
    return image_fixtures::JpegFile(spec);
  }());
  return file;
}

const BenchFile& A4G4Tiff() {
  static const BenchFile file(".tif", image_fixtures::TiffFile({A4G4Page()}));
  return file;
}

const BenchFile& HundredPageTiff() {
  static const BenchFile file("-100.tif", image_fixtures::TiffFile(std::vector<image_fixtures::TiffPage>(100, A4G4Page())));
  return file;
}

void LoadOnce(benchmark::State& state, const char* path, render::ImageFormat format) {
  for (auto _ : state) {
    render::ImageSource source;
    if (!source.LoadFile(path, format)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(source.Frame());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeA4Jpeg(benchmark::State& state) { LoadOnce(state, A4Jpeg().Path(), render::ImageFormat::Jpeg); }
void BM_DecodeA4G4Tiff(benchmark::State& state) { LoadOnce(state, A4G4Tiff().Path(), render::ImageFormat::Tiff); }

void BM_WalkHundredPageTiff(benchmark::State& state) {
  const char* path = HundredPageTiff().Path();
  for (auto _ : state) {
    render::ImageSource source;
    for (int32_t page = 0; page < 100; ++page) {
      source.SelectFrame(page);
      if (!source.LoadFile(path, render::ImageFormat::Tiff)) state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(source.Frame());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

BENCHMARK(BM_DecodeA4Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeA4G4Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkHundredPageTiff)->Unit(benchmark::kMillisecond);

}  // namespace
