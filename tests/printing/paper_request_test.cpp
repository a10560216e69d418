/*
 * Checks how paper texts become a PrinterChangeRequest and how ChangePrinterSettings stores one as
 * the printer's defaults. ParsePaperSpec cases compare three things: the result, the text as the
 * call rewrites it in place, and the request's fields in tenths of a millimetre. Spooler cases run
 * against StartedSpooler and read the outcome back through a new device context's physical page or
 * the stored settings bytes. FakeSpooler scripts refused access or a missing pDevMode only inside
 * an inner scope, so the read-back goes through the unscripted spooler.
 */
#include "printing/paper_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "printing/printer_presence.h"
#include "tests/printing/fake_spooler.h"
#include "tests/support/started_spooler.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/xps_driver_settings.h"

using printing::ChangePrinterSettings;
using printing::GetPrinterDC;
using printing::GetPrinterDevice;
using printing::ParsePaperSpec;
using printing::PrinterChangeRequest;
using printing::kPaperCapacity;

namespace {

// Fills only the four paper fields and leaves every other member zero from the value
// initialisation, so the request names no other setting.
PrinterChangeRequest Request(DWORD fields, short paper, short width, short length) {
  PrinterChangeRequest request{};
  request.dmFields = fields;
  request.dmPaperSize = paper;
  request.dmPaperWidth = width;
  request.dmPaperLength = length;
  return request;
}

// The paper of a new device context of the printer.
POINT NewDCPaper(const char* printer) {
  HGLOBAL devMode = nullptr;
  HGLOBAL devNames = nullptr;
  HDC dc = GetPrinterDC(printer, &devMode, &devNames);
  POINT size{};
  EXPECT_NE(dc, nullptr);
  // GETPHYSPAGESIZE writes the page in device dots; when no DC was made the size stays 0 by 0, so
  // a failure also shows in the caller's page comparison.
  if (dc) Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size);
  DeleteDC(dc);
  GlobalFree(devMode);
  GlobalFree(devNames);
  return size;
}

}  // namespace

TEST(ParsePaperSpec, TextsBecomeRequests) {
  constexpr DWORD kCustom = DM_PAPERLENGTH | DM_PAPERWIDTH;
  struct Case {
    const char* name;
    const char* text;
    int result;
    const char* textAfter;  // the paper text as the call leaves it
    DWORD fields;
    short paperSize;
    short width;  // tenths of a millimetre
    short length;
  };
  // Units become tenths of a millimetre: 11 in × 254 = 2794, and 612 pt / 72 = 8.5 in = 2159,
  // while 595 pt gives 2099.03, kept as 2099. 65545 − 65536 = 9 is the low-bit case. 6554 mm is
  // 65540 tenths, above the 32767 a short holds, so it becomes 0; 3276.7 mm is exactly 32767, and
  // 7000 mm would wrap to 4464 tenths if cut to 16 bits.
  const Case kCases[] = {
      {"inches by suffix", "11x17in", 1, "11x17", kCustom, 0, 2794, 4318},
      {"inches by default", "11x17", 1, "11x17", kCustom, 0, 2794, 4318},
      {"capitals are lowered first", "11X17IN", 1, "11x17", kCustom, 0, 2794, 4318},
      {"millimetres", "215.9x279.4mm", 1, "215.9x279.4", kCustom, 0, 2159, 2794},
      {"points", "612x792pt", 1, "612x792", kCustom, 0, 2159, 2794},
      {"points are truncated, not rounded", "595x842pt", 1, "595x842", kCustom, 0, 2099, 2970},
      {"standard number", "9", 1, "9", DM_PAPERSIZE, 9, 0, 0},
      {"suffix cut before the number", "9mm", 1, "9", DM_PAPERSIZE, 9, 0, 0},
      {"cut at the first suffix", "210mmx297mm", 1, "210", DM_PAPERSIZE, 210, 0, 0},
      {"no x and no digits", "Lettre", 1, "lettre", DM_PAPERSIZE, 0, 0, 0},
      {"a paper's name, kept as typed", "Letter", 1, "Letter", DM_PAPERSIZE, 1, 0, 0},
      {"a name is read before any unit is cut", "Envelope Invite", 1, "Envelope Invite", DM_PAPERSIZE, 47, 0, 0},
      {"blank before the x stops the reading", "8.5 x11", 1, "8.5 x11", kCustom, 0, 2159, 0},
      {"only a suffix", "mm", 1, "", DM_PAPERSIZE, 0, 0, 0},
      {"auto in capitals", "AUTO", 1, "", 0, 0, 0, 0},
      {"empty", "", 0, "", 0, 0, 0, 0},
      {"number beyond 16 bits keeps the low bits", "65545", 1, "65545", DM_PAPERSIZE, 9, 0, 0},
      {"not a number is no size", "nanxinf", 1, "nanx", kCustom, 0, 0, 0},
      {"huge values are no size", "1e30x5", 1, "1e30x5", kCustom, 0, 0, 1270},
      {"a side beyond the 16-bit field is no size, not its low bits", "6554x6554mm", 1, "6554x6554", kCustom, 0, 0,
       0},
      {"7000 mm does not wrap to 446 mm", "7000x200mm", 1, "7000x200", kCustom, 0, 0, 2000},
      {"the longest side that fits", "3276.7x100mm", 1, "3276.7x100", kCustom, 0, 32767, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh buffer because the call lowers, cuts or clears the text in place,
    // which textAfter checks.
    char paper[kPaperCapacity] = {};
    std::strcpy(paper, c.text);
    PrinterChangeRequest request{};
    EXPECT_EQ(ParsePaperSpec(false, paper, &request), c.result);
    EXPECT_STREQ(paper, c.textAfter);
    EXPECT_EQ(request.dmFields, c.fields);
    EXPECT_EQ(request.dmPaperSize, c.paperSize);
    EXPECT_EQ(request.dmPaperWidth, c.width);
    EXPECT_EQ(request.dmPaperLength, c.length);
  }
}

TEST(ParsePaperSpec, SizesTooLargeForTheSettingsAreToldSo) {
  struct Case {
    const char* text;
    bool tooLarge;
  };
  // 130 in is 33020 tenths of a millimetre, past 32767, while 129 in is 32766 and still fits;
  // zero, negative, named and numbered papers and auto are not reported as too large.
  const Case kCases[] = {{"6554x6554mm", true}, {"7000x200mm", true},  {"200x7000MM", true}, {"130x5in", true},
                         {"3276.7x100mm", false}, {"129x5in", false}, {"0x5in", false},    {"-7000x5mm", false},
                         {"A4", false},          {"99999", false},   {"auto", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(printing::PaperSizeTooLarge(c.text), c.tooLarge);
  }
  EXPECT_EQ(printing::WhyPaperRefused("6554x6554mm", ERROR_INVALID_PARAMETER),
            "\"6554x6554mm\" is larger than the printer settings hold: at most 3276.7 mm (129 in) a side");
}

TEST(ParsePaperSpec, WritesItsDebugLineOnlyInDebugMode) {
  // The same text is set up again on each pass because the parse rewrites it; only the debug pass
  // prints, quoting the text as given.
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    char paper[kPaperCapacity] = "A4-ish 9";
    PrinterChangeRequest request{};
    testing::internal::CaptureStdout();
    ParsePaperSpec(debug, paper, &request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), debug ? "Analyze paper size (A4-ish 9).\n" : "");
  }
}

TEST_F(StartedSpooler, ChangedDefaultsGiveNewDeviceContextsTheirPaper) {
  struct Case {
    const char* name;
    PrinterChangeRequest request;
    POINT page;  // GETPHYSPAGESIZE of a new DC afterwards, dots at 600 dpi
  };
  // Pages are dots at 600 dpi: Letter, 8.5 × 11 in, gives 5100 × 6600; A4, 210 × 297 mm, gives
  // 4960 × 7016; 11 × 17 in gives 6600 × 10200.
  const Case kCases[] = {
      {"Letter by number", Request(DM_PAPERSIZE, DMPAPER_LETTER, 0, 0), {5100, 6600}},
      {"A4 by number", Request(DM_PAPERSIZE, DMPAPER_A4, 0, 0), {4960, 7016}},
      {"custom 11x17 inches", Request(DM_PAPERLENGTH | DM_PAPERWIDTH, 0, 2794, 4318), {6600, 10200}},
      {"back to A4", Request(DM_PAPERSIZE, DMPAPER_A4, 0, 0), {4960, 7016}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    // With debug on, a successful change prints exactly a start line and an OK line, both naming
    // the printer.
    EXPECT_EQ(ChangePrinterSettings(true, kXpsPrinter, &c.request), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Change settings to 'Microsoft XPS Document Writer' printer.\n"
              "Change settings to 'Microsoft XPS Document Writer' printer OK.\n");
    POINT page = NewDCPaper(kXpsPrinter);
    EXPECT_EQ(page.x, c.page.x);
    EXPECT_EQ(page.y, c.page.y);
  }
}

TEST_F(StartedSpooler, ChangeKeepsTheOtherSettingsAndTheDriversBytes) {
  HGLOBAL devMode = nullptr;
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, nullptr, &devMode), 1);
  // GlobalLock is taken once for each end of the range, so it is unlocked twice below to balance
  // the lock count.
  std::vector<BYTE> before(static_cast<BYTE*>(GlobalLock(devMode)),
                           static_cast<BYTE*>(GlobalLock(devMode)) + GlobalSize(devMode));
  GlobalUnlock(devMode);
  GlobalUnlock(devMode);
  GlobalFree(devMode);
  PrinterChangeRequest request = Request(DM_PAPERLENGTH | DM_PAPERWIDTH, 0, 1000, 1500);
  ASSERT_EQ(ChangePrinterSettings(false, kXpsPrinter, &request), 1);
  devMode = nullptr;
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, nullptr, &devMode), 1);
  auto* after = static_cast<BYTE*>(GlobalLock(devMode));
  ASSERT_EQ(GlobalSize(devMode), before.size());
  const auto* dm = reinterpret_cast<const DEVMODEA*>(after);
  const auto* old = reinterpret_cast<const DEVMODEA*>(before.data());
  // A custom size replaces the paper number: DM_PAPERSIZE leaves dmFields, the two size bits join
  // it, and the other field bits stay as they were.
  EXPECT_EQ(dm->dmFields, (old->dmFields & ~DM_PAPERSIZE) | DM_PAPERLENGTH | DM_PAPERWIDTH);
  EXPECT_EQ(dm->dmPaperSize, 0);
  EXPECT_EQ(dm->dmPaperWidth, 1000);
  EXPECT_EQ(dm->dmPaperLength, 1500);
  EXPECT_EQ(dm->dmOrientation, old->dmOrientation);
  // Everything after the public DEVMODEA part, the driver's private bytes, must come back byte for
  // byte in a block of the same size.
  EXPECT_EQ(std::memcmp(after + sizeof(DEVMODEA), before.data() + sizeof(DEVMODEA), before.size() - sizeof(DEVMODEA)),
            0);
  GlobalUnlock(devMode);
  GlobalFree(devMode);
}

TEST_F(StartedSpooler, ChangeThroughTheSpoolersOtherPaths) {
  struct Case {
    const char* name;
    bool refuseAllAccess;
    bool defaultAccessAdministers;
    bool noDevMode;
    int result;
    POINT page;  // of a new DC afterwards
  };
  // With full access refused, a second open is made. If that open administers, Letter is written
  // (5100 wide); otherwise the write fails with ERROR_ACCESS_DENIED and A4 (4960) stays. A level 2
  // answer without pDevMode still lets the change land.
  const Case kCases[] = {
      {"full access refused, default access administers", true, true, false, 1, {5100, 6600}},
      {"full access refused, default access only uses: the write is refused", true, false, false, 0, {4960, 7016}},
      {"no pDevMode: the driver's settings are taken", false, false, true, 1, {5100, 6600}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PrinterChangeRequest a4 = Request(DM_PAPERSIZE, DMPAPER_A4, 0, 0);
    // A4 is stored first through the unscripted spooler, so the page read afterwards shows whether
    // the Letter change landed.
    ASSERT_EQ(ChangePrinterSettings(false, kXpsPrinter, &a4), 1);
    {
      FakeSpooler fake;
      fake.refuseAllAccess = c.refuseAllAccess;
      fake.defaultAccessAdministers = c.defaultAccessAdministers;
      fake.noDevMode = c.noDevMode;
      spooler::ScopedSpoolerBackend installed(&fake);
      PrinterChangeRequest letter = Request(DM_PAPERSIZE, DMPAPER_LETTER, 0, 0);
      EXPECT_EQ(ChangePrinterSettings(false, kXpsPrinter, &letter), c.result);
      if (c.result == 0) {
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      }
      // There are two opens when full access is refused: the refused attempt and one retry.
      // Otherwise the single first open is used.
      EXPECT_EQ(fake.opens, c.refuseAllAccess ? 2 : 1);
    }
    POINT page = NewDCPaper(kXpsPrinter);
    EXPECT_EQ(page.x, c.page.x);
    EXPECT_EQ(page.y, c.page.y);
  }
}

TEST_F(StartedSpooler, ChangeFailuresLeaveTheDefaultsAlone) {
  PrinterChangeRequest unknownPaper = Request(DM_PAPERSIZE, 0, 0, 0);  // what "letter" parses to
  testing::internal::CaptureStdout();
  // The request is refused, so no OK line appears and a new DC still shows the default paper from
  // the paper size file: 5100 dots wide for Letter, otherwise 4960.
  EXPECT_EQ(ChangePrinterSettings(true, kXpsPrinter, &unknownPaper), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("printer OK"), std::string::npos) << out;
  EXPECT_EQ(NewDCPaper(kXpsPrinter).x, spooler::DefaultPaperFromFile(spooler::kPaperSizeFile) == DMPAPER_LETTER ? 5100 : 4960);

  PrinterChangeRequest a4 = Request(DM_PAPERSIZE, DMPAPER_A4, 0, 0);
  testing::internal::CaptureStdout();
  // An unknown printer fails at OpenPrinter and prints the error number; a null printer name or a
  // null request also returns 0.
  EXPECT_EQ(ChangePrinterSettings(true, "Missing Printer", &a4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Change settings to 'Missing Printer' printer.\nOpenPrinter(Missing Printer) Failed, Error Code = 1801.\n");
  EXPECT_EQ(ChangePrinterSettings(true, nullptr, &a4), 0);
  EXPECT_EQ(ChangePrinterSettings(true, kXpsPrinter, nullptr), 0);
}
