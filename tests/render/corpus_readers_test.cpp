// Every page of the shared corpus that passes through undecoded, drawn as page conversion draws it into an
// XPS document and rendered by both independent readers: a single error line from either reader fails the
// test, so the next file a reader draws differently from our decoder shows here first. Skipped when the
// corpus is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/image_source.h"
#include "tests/support/print_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "winapi/gdi/dc.h"
#include "winapi/gdi/gdi.h"
#include "xps/xps_driver.h"

namespace render {
namespace {

bool CorpusPresent() {
  struct stat st {};
  return stat(TESSALY_CORPUS, &st) == 0 && S_ISDIR(st.st_mode);
}

// The corpus files page conversion would take, by their extension, in name order.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSALY_CORPUS)) {
    const std::string path = entry.path().string();
    if (entry.is_regular_file() && FormatFromExtension(LowerExtension(path)) != ImageFormat::Unknown) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CorpusReaders, EveryPassedThroughPageRendersInBothReadersWithoutAnError) {
  if (!CorpusPresent()) GTEST_SKIP() << "no corpus at " << TESSALY_CORPUS;
  testsupport::TempDir dir;
  const std::string xps = dir.File("passed.xps");
  // A small page: the readers draw each at 96 dpi in a blink, and nothing hides in scaling.
  const PrinterDeviceSetup setup = testsupport::PageSetupDots(1200, 900);
  HDC dc = gdi::CreatePrinterDC(std::make_unique<xps::XpsDriver>(), setup, "Test Printer",
                                testsupport::CustomPaperResolver(setup));
  DOCINFOA doc{sizeof(DOCINFOA), "corpus", xps.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  std::vector<std::string> pages;  // what each page shows: file and page number
  for (const std::string& path : CorpusFiles()) {
    const ImageFormat format = FormatFromExtension(LowerExtension(path));
    ImageSource source;
    for (int32_t frame = 0; frame < 1000; ++frame) {
      source.SelectFrame(frame);
      if (!source.LoadFile(path.c_str(), format)) break;
      const auto encoded = source.Encoded();
      if (encoded && encoded->Encoding() != imaging::FrameEncoding::Pixels && source.PrintableOn(dc)) {
        ASSERT_GT(StartPage(dc), 0) << path;
        EXPECT_TRUE(source.StretchDraw(dc, 0, 0, 1200, 900, SRCCOPY)) << path;
        ASSERT_GT(EndPage(dc), 0) << path;
        pages.push_back(path + " page " + std::to_string(frame + 1));
      }
      if (frame + 1 >= source.FramesInFile()) break;
    }
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(testsupport::FindXpsProblems(xps).empty());
  for (size_t page = 0; page < pages.size(); ++page) {
    for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
      const testsupport::RenderedPage rendered =
          testsupport::RenderXpsPage(xps, static_cast<int>(page + 1), 24, reader);
      EXPECT_TRUE(rendered.ok) << pages[page] << ", " << testsupport::ReaderName(reader) << ": " << rendered.error;
    }
  }
}

}  // namespace
}  // namespace render
