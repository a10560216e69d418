// Metafile text through the whole program: a symbol font's bytes reach the XPS page as the letters they stand
// for, as both independent readers draw the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/imaging/metafile_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"

namespace e2e {
namespace {

using metafile_fixtures::EmfBuilder;
using metafile_fixtures::LogFont;
using metafile_fixtures::WmfBuilder;

// Ink (dark pixels) in a rendered page.
size_t DarkPixels(const testsupport::RenderedPage& page) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
    if (page.rgb[i] + page.rgb[i + 1] + page.rgb[i + 2] < 3 * 128) ++n;
  return n;
}

// How far two renderings of one size are apart: the pixels whose colour differs by more than a trace.
size_t DifferingPixels(const testsupport::RenderedPage& a, const testsupport::RenderedPage& b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
    if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) + std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 48)
      ++n;
  }
  return n;
}

TEST(MetafileText, SymbolFontLettersReachThePageInBothReaders) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  // An equation editor's line: Δ, ρ and ∂ as Symbol-font bytes, and the same letters as Unicode text.
  LogFont font;
  font.height = -60;
  font.face = "Symbol";
  font.charSet = 2;
  WmfBuilder symbol;
  symbol.Record(0x0102, {1}).CreateFont(font).Select(0).TextOut(20, 20, "Dr\xB6");
  font.charSet = 0;
  EmfBuilder unicode;
  unicode.Record(18, {1}).CreateFont(1, font).Select(1).TextOut(20, 20, u"\u0394\u03C1\u2202");
  WmfBuilder latin;  // the same bytes in a text face: D and r
  latin.Record(0x0102, {1}).CreateFont(font).Select(0).TextOut(20, 20, "Dr\xB6");
  const std::vector<uint8_t> symbolWmf = symbol.Build(0, 0, 240, 120, 96);
  const std::vector<uint8_t> unicodeEmf = unicode.Build(0, 0, 240, 120);
  const std::vector<uint8_t> latinWmf = latin.Build(0, 0, 240, 120, 96);
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("symbol.wmf"), std::string(symbolWmf.begin(), symbolWmf.end())));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("unicode.emf"), std::string(unicodeEmf.begin(), unicodeEmf.end())));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("latin.wmf"), std::string(latinWmf.begin(), latinWmf.end())));

  for (const char* name : {"symbol", "unicode", "latin"}) {
    const std::string input = dir.File(std::string(name) + (std::string(name) == "unicode" ? ".emf" : ".wmf"));
    testsupport::ProcessResult r = RunTessaly({input, dir.File(std::string(name) + ".xps")});
    ASSERT_EQ(r.exitCode, 1) << name << ": " << r.out << r.err;
    EXPECT_TRUE(testsupport::CheckXps(dir.File(std::string(name) + ".xps"))) << name;
  }
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    testsupport::RenderedPage symbolPage = testsupport::RenderXpsPage(dir.File("symbol.xps"), 1, 96, reader);
    testsupport::RenderedPage unicodePage = testsupport::RenderXpsPage(dir.File("unicode.xps"), 1, 96, reader);
    testsupport::RenderedPage latinPage = testsupport::RenderXpsPage(dir.File("latin.xps"), 1, 96, reader);
    ASSERT_TRUE(symbolPage.ok) << symbolPage.error;
    ASSERT_TRUE(unicodePage.ok) << unicodePage.error;
    ASSERT_TRUE(latinPage.ok) << latinPage.error;
    ASSERT_EQ(symbolPage.width, unicodePage.width);
    ASSERT_EQ(symbolPage.height, unicodePage.height);
    // The letters are there, drawn as the Greek and mathematical letters, not as D and r.
    EXPECT_GT(DarkPixels(symbolPage), 500u);
    EXPECT_LT(DifferingPixels(symbolPage, unicodePage), 20u);
    EXPECT_GT(DifferingPixels(symbolPage, latinPage), 200u);
  }
}

}  // namespace
}  // namespace e2e
