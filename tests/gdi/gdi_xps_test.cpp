// GDI drawing through the XPS driver, checked in the rendered pixels of both independent readers: an image
// stretched to a known rectangle lands there within one dot at 600 dpi, with exact colours for 1-, 4-, 8- and
// 24-bit DIBs, and mirrored extents mirror. Then the whole path from CreateDCA on the built-in printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/print_capture.h"
#include "tests/gdi/test_dibs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "winapi/gdi/gdi.h"
#include "winapi/spooler/spooler_service.h"
#include "xps/xps_driver.h"

namespace {

using testsupport::Rgb;

// Eight colours, none near white (the test finds the image by its ink).
const uint32_t kPalette[8] = {0xC00000, 0x00A000, 0x0000C0, 0x806000, 0x008080, 0x800080, 0x404040, 0x000000};

// A 4x2 image whose pixel (x, y) has colour index (y * 4 + x) % colours.
imaging::Dib TestImage(int bits) {
  // A 1-bit DIB has only palette indices 0 and 1, so its pattern cycles through two colours; the
  // other depths cycle through all eight. Pixel (1, 1) gets index (4 + 1) % 8 = 5 at 4, 8 and 24
  // bits, and 5 % 2 = 1 at 1 bit.
  const int colours = bits == 1 ? 2 : 8;
  // MakeDib copies only as many entries as the DIB's palette holds (2 at 1 bit) and pads the rest
  // with black (up to 16 or 256 entries).
  std::vector<uint32_t> palette(kPalette, kPalette + 8);
  return gditest::MakeDib(bits, 4, 2, palette, [&](int x, int y) -> uint32_t {
    const int index = (y * 4 + x) % colours;
    // At 24 bits the pixel value is the colour itself, 0xRRGGBB, because there is no palette; the
    // other depths get the palette index.
    return bits == 24 ? kPalette[index] : static_cast<uint32_t>(index);
  });
}

// name | mirror horizontally | mirror vertically
struct Placement {
  const char* name;
  bool mirrorX;
  bool mirrorY;
};
// Four depths times three placements make twelve pages, written with depth as the outer loop. The
// checking loop below numbers pages in that same order.
const Placement kPlacements[] = {{"upright", false, false}, {"mirrored left-right", true, false},
                                 {"mirrored top-bottom", false, true}};
const int kBits[] = {1, 4, 8, 24};

// The destination rectangle in dots: 200 x 200 dots per image pixel.
constexpr int kLeft = 151, kTop = 103, kWidth = 800, kHeight = 400;

TEST(GdiToXps, StretchedImagesLandOnTheirRectangleWithExactColours) {
  testsupport::TempDir temp;
  const std::string path = temp.File("pixels.xps");
  PrinterDeviceSetup setup = testsupport::A4Setup();
  // The paper is cut down to 1200 x 600 dots, so a 600 dpi render gives exactly 1200 x 600 pixels,
  // one per dot. This is asserted after rendering.
  setup.paperWidthDots = setup.printableWidthDots = 1200;
  setup.paperHeightDots = setup.printableHeightDots = 600;
  HDC dc = gdi::CreatePrinterDC(std::make_unique<xps::XpsDriver>(), setup, "Test XPS", nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "pixels", path.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  SetStretchBltMode(dc, COLORONCOLOR);
  for (int bits : kBits) {
    const imaging::Dib dib = TestImage(bits);
    const std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
    for (const Placement& p : kPlacements) {
      ASSERT_GT(StartPage(dc), 0);
      // A negative extent runs from the corner towards smaller coordinates: same rectangle, mirrored.
      const int x = p.mirrorX ? kLeft + kWidth : kLeft, w = p.mirrorX ? -kWidth : kWidth;
      const int y = p.mirrorY ? kTop + kHeight : kTop, h = p.mirrorY ? -kHeight : kHeight;
      // StretchDIBits returns the number of scan lines drawn, which is the source's two rows here.
      ASSERT_EQ(StretchDIBits(dc, x, y, w, h, 0, 0, 4, 2, dib.bits.data(),
                              reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
                2);
      ASSERT_GT(EndPage(dc), 0);
    }
  }
  // If EndDoc fails, the driver's last message is printed with the failure.
  ASSERT_GT(EndDoc(dc), 0) << gdi::LastDriverMessage(dc);
  DeleteDC(dc);
  // The package is checked for structure before either reader renders it.
  ASSERT_TRUE(testsupport::CheckXps(path));

  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    // Pages are 1-based and counted in the same bits-then-placement order in which they were
    // written.
    int pageNumber = 0;
    for (int bits : kBits) {
      const imaging::Dib dib = TestImage(bits);
      for (const Placement& p : kPlacements) {
        ++pageNumber;
        SCOPED_TRACE(std::to_string(bits) + "-bit " + p.name);
        // Rendered at 600 dpi, the same resolution as the DC, so page pixel coordinates equal the
        // dots used in StretchDIBits.
        testsupport::RenderedPage page = testsupport::RenderXpsPage(path, pageNumber, 600, reader, true);
        ASSERT_TRUE(page.ok) << page.error;
        ASSERT_EQ(page.width, 1200);
        ASSERT_EQ(page.height, 600);
        // Each edge may sit one pixel off the drawn rectangle, which allows for rounding at the
        // boundary.
        const testsupport::PixelRect ink = page.InkBounds(8);
        EXPECT_NEAR(ink.left, kLeft, 1);
        EXPECT_NEAR(ink.top, kTop, 1);
        EXPECT_NEAR(ink.right, kLeft + kWidth, 1);
        EXPECT_NEAR(ink.bottom, kTop + kHeight, 1);
        for (int py = 0; py < 2; ++py) {
          for (int px = 0; px < 4; ++px) {
            // On a mirrored page, on-page cell px shows source column 3 - px: px = 0 samples
            // source column 3. Likewise sy = 1 - py when mirrored top-bottom.
            const int sx = p.mirrorX ? 3 - px : px, sy = p.mirrorY ? 1 - py : py;
            const uint32_t want = gditest::DibColour(dib, sx, sy);
            // DibColour returns 0xRRGGBB, which is split here into its three bytes.
            const Rgb expected(want >> 16, (want >> 8) & 0xFF, want & 0xFF);
            // Each sample is taken at the centre of its 200-dot cell, away from the cell edges.
            // For example, cell (1, 0) is read at (451, 203).
            const Rgb got = page.At(kLeft + 200 * px + 100, kTop + 200 * py + 100);
            EXPECT_EQ(got, expected) << "cell " << px << "," << py;
          }
        }
      }
    }
  }
}

TEST(GdiToXps, BuiltInPrinterWritesPagesOfTheirOwnPaper) {
  testsupport::ScopedStateHome home;
  ASSERT_TRUE(spooler::StartSpooler());
  testsupport::TempDir temp;
  const std::string path = temp.File("printer.xps");
  // The DC is opened by printer name. Its size and resolution come from the printer, not from a
  // PrinterDeviceSetup.
  HDC dc = CreateDCA("Microsoft XPS Document Writer v4", "Microsoft XPS Document Writer", "PORTPROMPT:", nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  POINT first{};
  // GETPHYSPAGESIZE fills a POINT with the paper size in dots. At 600 dpi, A4 (210 x 297 mm) is
  // 4960 x 7016 and Letter (8.5 x 11 in) is 5100 x 6600; either default is accepted.
  ASSERT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &first), 0);
  EXPECT_TRUE((first.x == 4960 && first.y == 7016) || (first.x == 5100 && first.y == 6600)) << first.x << "x" << first.y;

  const imaging::Dib dib = TestImage(24);
  const std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
  DOCINFOA doc{sizeof(DOCINFOA), "in/scan.tif", path.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // The image spans the full width and the top half of page one.
  StretchDIBits(dc, 0, 0, first.x, first.y / 2, 0, 0, 4, 2, dib.bits.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
  ASSERT_GT(EndPage(dc), 0);
  // 100 x 50 mm custom paper for the second page.
  DEVMODEA custom{};
  custom.dmSize = sizeof(DEVMODEA);
  // dmPaperSize 0 with width and length in tenths of a millimetre: 1000 x 500 is 100 x 50 mm.
  custom.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  custom.dmPaperSize = 0;
  custom.dmPaperWidth = 1000;
  custom.dmPaperLength = 500;
  // ResetDCA is called between EndPage and the next StartPage, so only the second page takes the
  // new paper.
  ASSERT_EQ(ResetDCA(dc, &custom), dc);
  POINT second{};
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &second);
  // 1000 tenths of a millimetre at 600 dpi is 1000 * 600 / 254 = 2362.2 dots, and 500 gives
  // 1181.1, hence the one-dot tolerance.
  EXPECT_NEAR(second.x, 2362, 1);
  EXPECT_NEAR(second.y, 1181, 1);
  ASSERT_GT(StartPage(dc), 0);
  StretchDIBits(dc, 0, 0, second.x, second.y, 0, 0, 4, 2, dib.bits.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0) << gdi::LastDriverMessage(dc);
  DeleteDC(dc);

  ASSERT_TRUE(testsupport::CheckXps(path));
  // The DOCINFO document name, with its slash, is expected verbatim as the package title in the
  // core properties.
  EXPECT_NE(testsupport::ReadXpsPart(path, "/docProps/core.xml").find("<dc:title>in/scan.tif</dc:title>"),
            std::string::npos);
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    // At 60 dpi, a tenth of the DC's 600, each page renders at its size in dots divided by ten.
    // The second page is 2362 / 10 ≈ 236 by 1181 / 10 ≈ 118 pixels.
    testsupport::RenderedPage one = testsupport::RenderXpsPage(path, 1, 60, reader);
    testsupport::RenderedPage two = testsupport::RenderXpsPage(path, 2, 60, reader);
    ASSERT_TRUE(one.ok) << one.error;
    ASSERT_TRUE(two.ok) << two.error;
    EXPECT_NEAR(one.width, first.x / 10, 1);
    EXPECT_NEAR(one.height, first.y / 10, 1);
    EXPECT_NEAR(two.width, 236, 1);
    EXPECT_NEAR(two.height, 118, 1);
    // On page two the image fills the whole page, so each source cell is width/4 by height/2. The
    // point (w/8, h/4) is the centre of cell (0, 0), which is palette colour 0xC00000.
    EXPECT_TRUE(testsupport::Near(two.At(two.width / 8, two.height / 4), Rgb(0xC0, 0, 0), 8)) << two.At(two.width / 8, two.height / 4);
  }
}

TEST(GdiToXps, TraceVariableEchoesEveryCallAndStillWritesTheFile) {
  testsupport::ScopedStateHome home;
  ASSERT_TRUE(spooler::StartSpooler());
  testsupport::TempDir temp;
  const std::string path = temp.File("traced.xps");
  // The variable is set only while CreateDCA runs, yet the calls made after unsetenv are expected
  // in the trace. The setting is therefore the one seen when the DC was created.
  setenv("TESSALY_GDI_TRACE", "1", 1);
  HDC dc = CreateDCA(nullptr, "Microsoft XPS Document Writer", nullptr, nullptr);
  unsetenv("TESSALY_GDI_TRACE");
  ASSERT_NE(dc, nullptr);
  const imaging::Dib dib = TestImage(8);
  const std::vector<uint8_t> info = gditest::BitmapInfoOf(dib);
  DOCINFOA doc{sizeof(DOCINFOA), "traced", path.c_str(), nullptr, 0};
  // Standard error is captured from StartDoc through EndDoc; DeleteDC falls outside the capture.
  testing::internal::CaptureStderr();
  StartDocA(dc, &doc);
  StartPage(dc);
  StretchDIBits(dc, 10, 20, 400, 200, 0, 0, 4, 2, dib.bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                DIB_RGB_COLORS, SRCCOPY);
  EndPage(dc);
  EndDoc(dc);
  const std::string trace = testing::internal::GetCapturedStderr();
  DeleteDC(dc);
  EXPECT_NE(trace.find("StartDoc \"traced\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("Image 8bpp 4x2"), std::string::npos) << trace;
  // The 4 x 2 image's unit square is mapped to 400 x 200 at (10, 20), the destination given to
  // StretchDIBits.
  EXPECT_NE(trace.find("matrix=[400.000 0.000 0.000 200.000 10.000 20.000]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("EndDoc"), std::string::npos) << trace;
  EXPECT_TRUE(testsupport::CheckXps(path));
}

TEST(GdiToXps, UnknownPrinterGivesNoDC) {
  testsupport::ScopedStateHome home;
  ASSERT_TRUE(spooler::StartSpooler());
  // A null device name gets no DC, as an unknown name does.
  EXPECT_EQ(CreateDCA(nullptr, "No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
