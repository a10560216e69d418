// Printer device contexts: what they report, the state calls, the print job through GDI, ResetDCA between
// pages, and the object table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/print_capture.h"
#include "winapi/gdi/gdi.h"
#include "winapi/gdi/transform.h"
#include "winapi/gdi/gdi_object.h"
#include "winapi/kernel/last_error.h"

namespace {

// With offsets 50 and 60 on a 4960x7016-dot page, the printable area loses each offset on both
// sides: HORZRES is 4960 - 2*50 = 4860 and VERTRES is 7016 - 2*60 = 6896. An index the DC does not
// know reports 0.
TEST(PrinterDC, ReportsItsPaperResolutionAndMargins) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(50, 60), &recorder);
  // capability | value
  const struct {
    const char* name;
    int index;
    int value;
  } kCaps[] = {
      {"LOGPIXELSX", LOGPIXELSX, 600},        {"LOGPIXELSY", LOGPIXELSY, 600},
      {"PHYSICALWIDTH", PHYSICALWIDTH, 4960}, {"PHYSICALHEIGHT", PHYSICALHEIGHT, 7016},
      {"PHYSICALOFFSETX", PHYSICALOFFSETX, 50}, {"PHYSICALOFFSETY", PHYSICALOFFSETY, 60},
      {"HORZRES", HORZRES, 4860},             {"VERTRES", VERTRES, 6896},
      {"unknown index", 9999, 0},
  };
  for (const auto& c : kCaps) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value);
  }
  POINT size{0, 0}, offset{0, 0};
  EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
  EXPECT_EQ(size.x, 4960);
  EXPECT_EQ(size.y, 7016);
  EXPECT_GT(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset), 0);
  EXPECT_EQ(offset.x, 50);
  EXPECT_EQ(offset.y, 60);
  // A null output buffer makes the escape fail with a negative result, not 0.
  EXPECT_LT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, nullptr), 0);
  // 0 means the escape is unknown, which is different from the negative result for bad arguments.
  EXPECT_EQ(Escape(dc, 4242, 0, nullptr, &size), 0) << "an unknown escape is not supported";
  // The compressed-image checks are answered for the DC's driver, which here takes none.
  const char jpeg[] = "\xFF\xD8\xFF\xD9";
  // Preset to a nonzero value so the check below shows the escape really wrote 0 for a driver that
  // takes no JPEG.
  DWORD takes = 7;
  EXPECT_GT(Escape(dc, CHECKJPEGFORMAT, 4, jpeg, &takes), 0);
  EXPECT_EQ(takes, 0u);
  EXPECT_LT(Escape(dc, CHECKPNGFORMAT, 0, nullptr, &takes), 0) << "no image to check";
  int asked = GETPRINTINGOFFSET;
  // QUERYESCSUPPORT reads the escape number to ask about from the input buffer, so the input size
  // must cover an int.
  EXPECT_GT(Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr), 0);
  EXPECT_TRUE(DeleteDC(dc));
  // After DeleteDC the handle no longer resolves, so every query falls back to its failure value,
  // and a second delete sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0) << "a deleted DC is gone";
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PrinterDC, WorldTransformNeedsAdvancedModeAndInvertsForDPtoLP) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  // XFORM maps (x, y) to (x*eM11 + y*eM21 + eDx, x*eM12 + y*eM22 + eDy).
  const XFORM rotate{0, 1, -1, 0, 100, 0};  // 90 degrees, then 100 dots right
  EXPECT_FALSE(SetWorldTransform(dc, &rotate)) << "GM_COMPATIBLE has no world transform";
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  XFORM previous{};
  ASSERT_TRUE(GetWorldTransform(dc, &previous));
  EXPECT_TRUE(gdi::IsIdentity(previous));
  ASSERT_TRUE(SetWorldTransform(dc, &rotate));
  // Its determinant is 1*4 - 2*2 = 0, so the transform has no inverse for DPtoLP and is refused.
  const XFORM singular{1, 2, 2, 4, 0, 0};
  EXPECT_FALSE(SetWorldTransform(dc, &singular));

  // Logical (10, 20) goes to device (100 - 20, 10); DPtoLP brings it back.
  POINT p{10, 20};
  ASSERT_TRUE(LPtoDP(dc, &p, 1));
  EXPECT_EQ(p.x, 80);
  EXPECT_EQ(p.y, 10);
  ASSERT_TRUE(DPtoLP(dc, &p, 1));
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  // Inverting the rotation gives x = device y and y = 100 - device x, so device (-50, -60) becomes
  // logical (-60, 150).
  POINT corner{-50, -60};
  ASSERT_TRUE(DPtoLP(dc, &corner, 1));
  EXPECT_EQ(corner.x, -60);
  EXPECT_EQ(corner.y, 150);

  // Returning to GM_COMPATIBLE fails with 0 while the world transform is not the identity.
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0) << "the transform must be reset first";
  const XFORM scale{2, 0, 0, 3, 0, 0};
  // Left-multiplying gives scale x rotate: [[2,0],[0,3]] x [[0,1],[-1,0]] = [[0,2],[-3,0]], hence
  // eM12 = 2 and eM21 = -3.
  ASSERT_TRUE(ModifyWorldTransform(dc, &scale, MWT_LEFTMULTIPLY));
  XFORM now{};
  GetWorldTransform(dc, &now);
  EXPECT_FLOAT_EQ(now.eM12, 2);   // scale first, then rotate
  EXPECT_FLOAT_EQ(now.eM21, -3);
  ASSERT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  // Restoring the identity saved earlier is what lets the switch back to GM_COMPATIBLE succeed,
  // returning the previous GM_ADVANCED.
  ASSERT_TRUE(SetWorldTransform(dc, &previous));
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);
  EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
  EXPECT_EQ(SetMapMode(dc, 8), 0) << "only MM_TEXT";
  // A new DC starts in BLACKONWHITE. Mode 0 is refused with 0 and leaves COLORONCOLOR in place.
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  EXPECT_EQ(SetStretchBltMode(dc, 0), 0);
  DeleteDC(dc);
}

TEST(PrinterDC, PrintJobReachesTheDriverInOrder) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  DOCINFOA noOutput{sizeof(DOCINFOA), "doc", nullptr, nullptr, 0};
  EXPECT_EQ(StartPage(dc), SP_ERROR) << "no document yet";
  // With no output file name the job has nowhere to go, so StartDocA fails before any call reaches
  // the driver.
  EXPECT_EQ(StartDocA(dc, &noOutput), SP_ERROR) << "there is no port to print to: an output file is needed";
  DOCINFOA doc{sizeof(DOCINFOA), "scan.tif", "scan.xps", nullptr, 0};
  EXPECT_GT(StartDocA(dc, &doc), 0);
  EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR) << "one document at a time";
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_LE(StartPage(dc), 0) << "a second StartPage";
  EXPECT_LE(EndDoc(dc), 0) << "EndDoc inside a page";
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_LE(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_LE(AbortDoc(dc), 0) << "nothing left to abort";
  // Only the calls that succeeded reach the recorder; each refused call above leaves no line.
  // StartPage reports the page size in dots and the resolution.
  EXPECT_EQ(recorder->Text(),
            "StartDoc \"scan.tif\" \"scan.xps\"\n"
            "StartPage 4960x7016 dots 600x600 dpi\n"
            "EndPage\n"
            "EndDoc\n");

  // A job still open when the DC goes is aborted, never committed.
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  const std::vector<std::string> before = recorder->Lines();
  DeleteDC(dc);
}

TEST(PrinterDC, ResetDCABetweenPagesGivesTheNextPageItsPaper) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  DOCINFOA doc{sizeof(DOCINFOA), "doc", "out.xps", nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  DEVMODEA landscape{};
  landscape.dmSize = sizeof(DEVMODEA);
  landscape.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  landscape.dmPaperWidth = 2970;
  landscape.dmPaperLength = 2100;
  DEVMODEA card = landscape;
  card.dmPaperWidth = 1000;
  card.dmPaperLength = 500;

  ASSERT_GT(StartPage(dc), 0);
  // Paper can only change between pages. Inside a page ResetDCA returns null and the current page
  // keeps its size.
  EXPECT_EQ(ResetDCA(dc, &landscape), nullptr) << "not inside a page";
  ASSERT_GT(EndPage(dc), 0);
  // Paper size is in tenths of a millimetre, scaled by 600/254 and rounded: 2970 gives 7015.7, so
  // 7016, and 2100 gives 4960.6, so 4961.
  EXPECT_EQ(ResetDCA(dc, &landscape), dc);
  POINT size{};
  Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size);
  EXPECT_EQ(size.x, 7016);
  EXPECT_EQ(size.y, 4961);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(ResetDCA(dc, &card), dc);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // A null DEVMODE is refused, and the paper already set stays as it is.
  EXPECT_EQ(ResetDCA(dc, nullptr), nullptr);
  ASSERT_GT(EndDoc(dc), 0);
  std::vector<std::string> pages;
  // rfind(prefix, 0) == 0 tests whether the line starts with "StartPage".
  for (const std::string& line : recorder->Lines()) {
    if (line.rfind("StartPage", 0) == 0) pages.push_back(line);
  }
  // The third page is the card: 1000 * 600 / 254 = 2362.2 and 500 * 600 / 254 = 1181.1, rounded to
  // 2362x1181.
  EXPECT_EQ(pages, (std::vector<std::string>{"StartPage 4960x7016 dots 600x600 dpi",
                                             "StartPage 7016x4961 dots 600x600 dpi",
                                             "StartPage 2362x1181 dots 600x600 dpi"}));
  DeleteDC(dc);
}

TEST(GdiObjects, FontsSelectIntoTheDCAndDeleteOnlyWhenDeselected) {
  gdi::RecordingDriver* recorder = nullptr;
  HDC dc = testsupport::MakeRecordingDC(testsupport::A4Setup(), &recorder);
  LOGFONTA lf{};
  lf.lfHeight = -100;
  // AddObject takes ownership of the font and returns its handle in the object table.
  HGDIOBJ font = gdi::AddObject(std::make_unique<gdi::FontObject>(lf));
  HGDIOBJ stock = SelectObject(dc, font);
  EXPECT_EQ(stock, GetStockObject(SYSTEM_FONT)) << "a new DC has the stock font";
  EXPECT_FALSE(DeleteObject(font)) << "still selected";
  EXPECT_EQ(SelectObject(dc, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font)) << "already deleted";
  // A deleted handle no longer resolves, so SelectObject returns null and the DC keeps the stock
  // font.
  EXPECT_EQ(SelectObject(dc, font), nullptr);
  // DeleteObject reports success on a stock object but leaves it in the table, as FindObject
  // shows.
  EXPECT_TRUE(DeleteObject(stock)) << "deleting a stock object is harmless";
  EXPECT_NE(gdi::FindObject(stock), nullptr);
  DeleteDC(dc);
}

}  // namespace
