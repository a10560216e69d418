/*
 * Tests the spooler's printer registry through the Win32 printing calls. Printers are opened by
 * name, read back at level 2, and their settings are turned into page sizes by
 * GetPrinterDeviceSetup, which works in dots at 600 dpi. Most tests run on the StartedSpooler
 * fixture, which starts the spooler in a fresh state home for each test. The stopped-service and
 * paper-file tests build their own state instead. Paper precedence, margin offsets and name
 * matching are pinned down with worked numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/started_spooler.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/printer_device.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace {

// Checks the two-call sizing rule before returning the data. A null buffer fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size needed. A buffer one byte short still fails and
// reports the same size, and only the exact size succeeds. The PRINTER_INFO structure's pointers
// point into the returned bytes, so they are only valid while that vector lives.
std::vector<BYTE> GetPrinterBytes(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterA(printer, level, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(needed, 0u);
  std::vector<BYTE> small(needed - 1);
  DWORD again = 0;
  EXPECT_FALSE(GetPrinterA(printer, level, small.data(), needed - 1, &again)) << "one byte short";
  EXPECT_EQ(again, needed);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetPrinterA(printer, level, buffer.data(), needed, &again));
  return buffer;
}

}  // namespace

TEST(SpoolerStopped, NoPrinterCanBeOpenedBeforeTheServiceStarts) {
  testsupport::ScopedStateHome home;
  // Starts as a non-null value so the later check proves that a failed OpenPrinterA writes nullptr
  // back.
  HANDLE printer = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(printer, nullptr);
  DWORD error = 0;
  // With the service stopped, opening must fail with RPC_S_SERVER_UNAVAILABLE, and the state must
  // read as stopped.
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped);
}

TEST_F(StartedSpooler, BuiltInPrinterHasTheXpsDriverAndPrivateBytes) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  std::vector<BYTE> buffer = GetPrinterBytes(printer, 2);
  const auto& info = *reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  EXPECT_STREQ(info.pPrinterName, kXpsPrinter);
  EXPECT_STREQ(info.pDriverName, spooler::kXpsDriverName);
  EXPECT_STREQ(info.pPortName, "PORTPROMPT:");
  ASSERT_NE(info.pDevMode, nullptr);
  const DEVMODEA& dm = *info.pDevMode;
  EXPECT_EQ(dm.dmSize, sizeof(DEVMODEA));
  EXPECT_GT(dm.dmDriverExtra, 0);
  // The driver's private bytes follow the public DEVMODEA at offset dmSize and begin with a
  // four-byte tag.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(&dm) + dm.dmSize, "TXPS", 4), 0);
  // The built-in printer's default paper is whatever the paper-size file decides; SpoolerPaperFile
  // pins those rules down.
  EXPECT_EQ(dm.dmPaperSize, spooler::DefaultPaperFromFile(spooler::kPaperSizeFile));
  EXPECT_STREQ(reinterpret_cast<const char*>(dm.dmDeviceName), kXpsPrinter);
  EXPECT_TRUE(ClosePrinter(printer));
  // A second close of the same handle must be refused with ERROR_INVALID_HANDLE rather than
  // succeed.
  EXPECT_FALSE(ClosePrinter(printer)) << "a closed handle is refused";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(StartedSpooler, PrinterNamesAreCaseInsensitiveAndUnknownOnesRefused) {
  HANDLE printer = Open("microsoft xps document WRITER", PRINTER_ACCESS_USE);
  EXPECT_NE(printer, nullptr);
  ClosePrinter(printer);
  // An unknown name, an empty name and a name carrying SQL quoting are each refused with
  // ERROR_INVALID_PRINTER_NAME.
  for (const char* name : {"No Such Printer", "", "Microsoft XPS Document Writer'; DROP TABLE printers; --"}) {
    SCOPED_TRACE(name);
    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterA(name, &none, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  }
  // The built-in printer still opens after the quoted name, so that name changed nothing in the
  // registry.
  EXPECT_NE(Open(kXpsPrinter, PRINTER_ACCESS_USE), nullptr) << "the registry is intact";
}

// Letter is chosen only when the file names it, ignoring case, surrounding spaces and '#' comment
// lines. A missing file, an empty file, "a4" or any other paper all give A4.
TEST(SpoolerPaperFile, LetterOnlyWhenTheFileSaysSo) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    short paper;
  };
  const Case kCases[] = {
      {"no file", nullptr, DMPAPER_A4},
      {"letter", "letter\n", DMPAPER_LETTER},
      {"capitals and comment", "# system paper\n  Letter  \n", DMPAPER_LETTER},
      {"a4", "a4\n", DMPAPER_A4},
      {"empty", "", DMPAPER_A4},
      {"legal is not letter", "legal\n", DMPAPER_A4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, so the "no file" case cannot see a file written by another
    // case.
    std::string path = dir.File(std::string("papersize-") + c.name);
    if (c.content) {
      ASSERT_TRUE(testsupport::WriteWholeFile(path, c.content));
    }
    EXPECT_EQ(spooler::DefaultPaperFromFile(path.c_str()), c.paper);
  }
}

TEST_F(StartedSpooler, DeviceSetupSizesThePageFromTheSettings) {
  {
    // Form sizes are in thousandths of a millimetre, so this form is 100 by 50 mm. Adding it needs
    // an administering handle.
    FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("Quillan 100x50 mm"), {100000, 50000}, {0, 0, 100000, 50000}};
    HANDLE admin = Open(kXpsPrinter, PRINTER_ALL_ACCESS);
    ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
    ClosePrinter(admin);
  }
  // Builds settings that flag only the given fields. Copying at most CCHFORMNAME-1 bytes into the
  // zeroed struct keeps the form name terminated.
  auto Dm = [](DWORD fields, short paper, short width, short length, const char* form, short orientation) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = fields;
    dm.dmPaperSize = paper;
    dm.dmPaperWidth = width;
    dm.dmPaperLength = length;
    dm.dmOrientation = orientation;
    std::strncpy(reinterpret_cast<char*>(dm.dmFormName), form, CCHFORMNAME - 1);
    return dm;
  };
  struct Case {
    const char* name;
    DEVMODEA dm;
    int width;  // dots at 600 dpi
    int height;
  };
  // An explicit width and length beat the paper number, and the number beats the form name. Letter
  // is 8.5 by 11 inches, which at 600 dpi is 5100 by 6600 dots. A custom 2159 by 2794 tenths of a
  // millimetre is the same Letter size. Landscape swaps A4's sides.
  const Case kCases[] = {
      {"A4 by number", Dm(DM_PAPERSIZE, DMPAPER_A4, 0, 0, "", 0), 4960, 7016},
      {"Letter by number", Dm(DM_PAPERSIZE, DMPAPER_LETTER, 0, 0, "", 0), 5100, 6600},
      {"A4 landscape", Dm(DM_PAPERSIZE | DM_ORIENTATION, DMPAPER_A4, 0, 0, "", DMORIENT_LANDSCAPE), 7016, 4960},
      {"custom wins over number", Dm(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, DMPAPER_A4, 2159, 2794, "", 0),
       5100, 6600},
      {"standard form name", Dm(DM_FORMNAME, 0, 0, 0, "a4", 0), 4960, 7016},
      {"user form name", Dm(DM_FORMNAME, 0, 0, 0, "Quillan 100x50 mm", 0), 2362, 1182},
      {"number beats form name", Dm(DM_PAPERSIZE | DM_FORMNAME, DMPAPER_LETTER, 0, 0, "A4", 0), 5100, 6600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PrinterDeviceSetup setup;
    ASSERT_TRUE(GetPrinterDeviceSetup(kXpsPrinter, &c.dm, &setup)) << GetLastError();
    EXPECT_EQ(setup.paperWidthDots, c.width);
    EXPECT_EQ(setup.paperHeightDots, c.height);
    EXPECT_EQ(setup.dpiX, 600);
    EXPECT_EQ(setup.dpiY, 600);
    // The built-in printer has no margins, so the offset is 0 and the printable width equals the
    // paper width.
    EXPECT_EQ(setup.offsetXDots, 0);
    EXPECT_EQ(setup.printableWidthDots, c.width);
    EXPECT_EQ(setup.driverName, spooler::kXpsDriverName);
  }
}

TEST_F(StartedSpooler, DeviceSetupFailures) {
  PrinterDeviceSetup setup;
  EXPECT_FALSE(GetPrinterDeviceSetup("Nope", nullptr, &setup));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  DEVMODEA bad{};
  bad.dmSize = sizeof bad;
  // Zero-initialisation leaves dmPaperSize at 0. Flagging that number must fail with
  // ERROR_INVALID_PARAMETER instead of falling back to a default.
  bad.dmFields = DM_PAPERSIZE;  // paper number 0 names nothing
  EXPECT_FALSE(GetPrinterDeviceSetup(kXpsPrinter, &bad, &setup));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  bad.dmFields = DM_FORMNAME;
  std::strcpy(reinterpret_cast<char*>(bad.dmFormName), "Unknown form");
  EXPECT_FALSE(GetPrinterDeviceSetup(kXpsPrinter, &bad, &setup));
  // When dmFields is 0 no paper is named, so the call succeeds with the printer's default page.
  DEVMODEA none{};
  none.dmSize = sizeof none;
  ASSERT_TRUE(GetPrinterDeviceSetup(kXpsPrinter, &none, &setup)) << "naming no paper keeps the default";
  EXPECT_GT(setup.paperWidthDots, 0);
}

// Margins are given in microns and become dots at 600 dpi. 6350 µm is 0.25 inch, which gives 150
// dots. 4233 µm is about a sixth of an inch, which gives 100 dots. The printable area loses both
// sides, so the width is 5100 − 2×150.
TEST_F(StartedSpooler, PrinterMarginsGiveThePrintingOffset) {
  spooler::PrinterInstall install;
  install.name = "XPS Printer";
  install.driver = spooler::kXpsDriverName;
  install.port = "FILE:";
  install.marginsMicrons = RECT{6350, 4233, 6350, 4233};  // a quarter and a sixth of an inch
  ASSERT_TRUE(spooler::InstallPrinter(install)) << GetLastError();
  // Installing a second printer under a name already taken is refused with
  // ERROR_PRINTER_ALREADY_EXISTS.
  EXPECT_FALSE(spooler::InstallPrinter(install));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
  DEVMODEA letter{};
  letter.dmSize = sizeof letter;
  letter.dmFields = DM_PAPERSIZE;
  letter.dmPaperSize = DMPAPER_LETTER;
  PrinterDeviceSetup setup;
  ASSERT_TRUE(GetPrinterDeviceSetup("XPS Printer", &letter, &setup));
  EXPECT_EQ(setup.offsetXDots, 150);
  EXPECT_EQ(setup.offsetYDots, 100);
  EXPECT_EQ(setup.printableWidthDots, 5100 - 300);
  EXPECT_EQ(setup.printableHeightDots, 6600 - 200);
  // A new name means the only fault left is the unknown driver, so that error is the one tested.
  install.name = "Other";
  install.driver = "Some Laser Driver";
  EXPECT_FALSE(spooler::InstallPrinter(install));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}
