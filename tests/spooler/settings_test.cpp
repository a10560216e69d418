// Printer settings: SetPrinterA levels 2 and 9, DocumentPropertiesA, forms, access rights.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/started_spooler.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/printer_device.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace {

// Unlike GetPrinterBytes, only the size is taken from the first call. For level 9 with no user
// settings, that size is just the PRINTER_INFO_9A structure.
std::vector<BYTE> Fetch(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterA(printer, level, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetPrinterA(printer, level, buffer.data(), needed, &needed)) << GetLastError();
  return buffer;
}

FORM_INFO_1A Form(const char* name, LONG cx, LONG cy) {
  return FORM_INFO_1A{FORM_USER, const_cast<LPSTR>(name), {cx, cy}, {0, 0, cx, cy}};
}

}  // namespace

TEST_F(StartedSpooler, SetPrinterLevel2ChangesTheDefaultsKeepingPrivateBytes) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ALL_ACCESS);
  std::vector<BYTE> buffer = Fetch(printer, 2);
  auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  // The private bytes start right after the public part because the stored dmSize is
  // sizeof(DEVMODEA).
  auto* extra = reinterpret_cast<BYTE*>(info->pDevMode) + sizeof(DEVMODEA);
  extra[8] = 0x5A;  // a private option the driver keeps
  // Swaps the paper number for a custom size. 2159 by 2794 tenths of a millimetre is Letter, so
  // the page comes out 5100 dots wide.
  info->pDevMode->dmFields = (info->pDevMode->dmFields & ~DM_PAPERSIZE) | DM_PAPERWIDTH | DM_PAPERLENGTH;
  info->pDevMode->dmPaperWidth = 2159;
  info->pDevMode->dmPaperLength = 2794;
  // Command 0 stores the buffer as the printer's new defaults. The changed private byte must
  // survive the store.
  ASSERT_TRUE(SetPrinterA(printer, 2, buffer.data(), 0)) << GetLastError();

  std::vector<BYTE> after = Fetch(printer, 2);
  const DEVMODEA& dm = *reinterpret_cast<PRINTER_INFO_2A*>(after.data())->pDevMode;
  EXPECT_EQ(dm.dmPaperWidth, 2159);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&dm)[sizeof(DEVMODEA) + 8], 0x5A);
  PrinterDeviceSetup setup;
  ASSERT_TRUE(GetPrinterDeviceSetup(kXpsPrinter, &dm, &setup));
  EXPECT_EQ(setup.paperWidthDots, 5100);
  ClosePrinter(printer);
}

// Each bad setting must be refused with ERROR_INVALID_PARAMETER. The stored public settings must
// stay byte-for-byte the same afterwards.
TEST_F(StartedSpooler, SetPrinterRefusesWhatWouldBreakThePrinter) {
  HANDLE admin = Open(kXpsPrinter, PRINTER_ALL_ACCESS);
  std::vector<BYTE> before = Fetch(admin, 2);
  struct Case {
    const char* name;
    DWORD fields;
    short paper, width, length;
  };
  const Case kCases[] = {
      {"paper number 0", DM_PAPERSIZE, 0, 0, 0},
      {"unknown paper number", DM_PAPERSIZE, 210, 0, 0},
      {"custom length 0", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2159, 0},
      {"negative width", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, -5, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the stored settings, so one case's changes cannot leak
    // into the next.
    std::vector<BYTE> buffer = before;
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    // Repoint into the copy: the packed pointers refer to the first buffer.
    info->pDevMode = reinterpret_cast<DEVMODEA*>(buffer.data() + (reinterpret_cast<BYTE*>(
                                                                      reinterpret_cast<PRINTER_INFO_2A*>(before.data())->pDevMode) -
                                                                  before.data()));
    // Only the fields under test are overwritten. The rest of the copied settings stay valid, so
    // the failure comes from these fields alone.
    info->pDevMode->dmFields = c.fields;
    info->pDevMode->dmPaperSize = c.paper;
    info->pDevMode->dmPaperWidth = c.width;
    info->pDevMode->dmPaperLength = c.length;
    EXPECT_FALSE(SetPrinterA(admin, 2, buffer.data(), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Compares only the public DEVMODEA part against the settings read before any of the refused
  // calls.
  std::vector<BYTE> after = Fetch(admin, 2);
  EXPECT_EQ(std::memcmp(reinterpret_cast<PRINTER_INFO_2A*>(after.data())->pDevMode,
                        reinterpret_cast<PRINTER_INFO_2A*>(before.data())->pDevMode, sizeof(DEVMODEA)),
            0)
      << "nothing changed";

  // A handle opened only for use may not change the printer's settings; it gets
  // ERROR_ACCESS_DENIED.
  HANDLE user = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  EXPECT_FALSE(SetPrinterA(user, 2, before.data(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetPrinterA(admin, 2, before.data(), 3));
  // Level 4 is refused with ERROR_INVALID_LEVEL.
  EXPECT_FALSE(GetPrinterA(admin, 4, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  ClosePrinter(user);
  ClosePrinter(admin);
}

TEST_F(StartedSpooler, DocumentPropertiesSizesCopiesAndMerges) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  // With no buffers and mode 0, the call returns the full size of the settings: the public
  // DEVMODEA plus XpsPrivateData.
  LONG size = DocumentPropertiesA(nullptr, printer, const_cast<LPSTR>(kXpsPrinter), nullptr, nullptr, 0);
  EXPECT_EQ(size, static_cast<LONG>(sizeof(DEVMODEA) + sizeof(spooler::XpsPrivateData)));

  // 100 spare bytes beyond the reported size are allocated.
  std::vector<BYTE> buffer(size + 100);
  auto* dm = reinterpret_cast<DEVMODEA*>(buffer.data());
  // DM_OUT_BUFFER alone writes the printer's current defaults into dm.
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(dm->dmSize, sizeof(DEVMODEA));
  short defaultPaper = dm->dmPaperSize;

  // Only the form name is flagged. The merge must look up the paper for it and keep the other
  // defaults, such as orientation.
  dm->dmFields = DM_FORMNAME;
  std::strcpy(reinterpret_cast<char*>(dm->dmFormName), "Legal");
  // The input and output buffers are the same; the call must read the settings before it
  // overwrites them.
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_LEGAL) << "the driver completes a form name with its paper";
  EXPECT_NE(dm->dmFields & DM_ORIENTATION, 0u) << "members not named keep the defaults";
  EXPECT_NE(dm->dmFields & DM_PAPERSIZE, 0u);

  dm->dmFields = DM_FORMNAME;
  std::strcpy(reinterpret_cast<char*>(dm->dmFormName), "No such form");
  // An unknown form name makes the call return a negative value.
  EXPECT_LT(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER), 0);

  // Nothing was stored by these calls.
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, nullptr, DM_OUT_BUFFER), IDOK);
  // The defaults read back unchanged, because DocumentPropertiesA only merges and never stores.
  EXPECT_EQ(dm->dmPaperSize, defaultPaper);
  ClosePrinter(printer);
}

TEST_F(StartedSpooler, Level9IsTheUsersOwnDefault) {
  HANDLE printer = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  // Before anything is set, level 9 returns only the structure, with a null pDevMode.
  std::vector<BYTE> none = Fetch(printer, 9);
  EXPECT_EQ(none.size(), sizeof(PRINTER_INFO_9A)) << "no settings of the user's own yet";
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9A*>(none.data())->pDevMode, nullptr);

  HANDLE admin = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  FORM_INFO_1A form = Form("Quillan 50x70 mm", 50000, 70000);
  ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form)));
  // The sizing call, with null buffers and mode 0, returns the byte count for the settings buffer.
  std::vector<BYTE> dmBuffer(DocumentPropertiesA(nullptr, printer, kXpsPrinter, nullptr, nullptr, 0));
  auto* dm = reinterpret_cast<DEVMODEA*>(dmBuffer.data());
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, nullptr, DM_OUT_BUFFER), IDOK);
  dm->dmFields = DM_FORMNAME;
  std::strcpy(reinterpret_cast<char*>(dm->dmFormName), "Quillan 50x70 mm");
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, kXpsPrinter, dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  // PRINTER_INFO_9A holds just the pointer to the user's settings.
  PRINTER_INFO_9A info{dm};
  ASSERT_TRUE(SetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();

  std::vector<BYTE> mine = Fetch(printer, 9);
  const DEVMODEA* stored = reinterpret_cast<PRINTER_INFO_9A*>(mine.data())->pDevMode;
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(stored->dmFormName), "Quillan 50x70 mm");
  PrinterDeviceSetup setup;
  // With no settings passed in, the device setup takes the user's level 9 default. The 50 mm side
  // gives 1182 dots at 600 dpi.
  ASSERT_TRUE(GetPrinterDeviceSetup(kXpsPrinter, nullptr, &setup));
  EXPECT_EQ(setup.paperWidthDots, 1182) << "a DC without settings takes the user's default";
  std::vector<BYTE> level2 = Fetch(printer, 2);
  EXPECT_NE(reinterpret_cast<PRINTER_INFO_2A*>(level2.data())->pDevMode->dmPaperSize, DMPAPER_USER)
      << "the printer's own defaults are untouched";

  // Setting a null pointer at level 9 removes the user's own settings, and level 9 shrinks back to
  // the bare structure.
  PRINTER_INFO_9A clear{nullptr};
  ASSERT_TRUE(SetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(&clear), 0));
  EXPECT_EQ(Fetch(printer, 9).size(), sizeof(PRINTER_INFO_9A));
  ClosePrinter(admin);
  ClosePrinter(printer);
}

TEST_F(StartedSpooler, FormsAddDeleteAndTheirRules) {
  HANDLE admin = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  HANDLE user = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  std::vector<std::string> builtIn = FormNames(admin);
  ASSERT_FALSE(builtIn.empty());
  // Built-in forms come first in the list, with Letter at the front.
  EXPECT_EQ(builtIn.front(), "Letter");
  EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), "A4"), builtIn.end());

  FORM_INFO_1A form = Form("Quillan 210x297 mm", 210000, 297000);
  struct Case {
    const char* name;
    HANDLE printer;
    FORM_INFO_1A form;
    DWORD error;  // 0: succeeds
  };
  // Names are compared without regard to case. A 34-character name is refused because it does not
  // fit dmFormName's 32 bytes. A name full of quotes is accepted and kept as written.
  const Case kCases[] = {
      {"added", admin, form, 0},
      {"twice", admin, form, ERROR_FILE_EXISTS},
      {"same name other case", admin, Form("quillan 210X297 MM", 1000, 1000), ERROR_FILE_EXISTS},
      {"without administer", user, Form("Other", 1000, 1000), ERROR_ACCESS_DENIED},
      {"empty name", admin, Form("", 1000, 1000), ERROR_INVALID_FORM_NAME},
      {"name too long for dmFormName", admin, Form("0123456789012345678901234567890123", 1000, 1000),
       ERROR_INVALID_FORM_NAME},
      {"zero size", admin, Form("Zero", 0, 1000), ERROR_INVALID_FORM_SIZE},
      {"name with quotes", admin, Form("It's \"odd\"; --", 1000, 1000), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FORM_INFO_1A f = c.form;
    EXPECT_EQ(AddFormA(c.printer, 1, reinterpret_cast<LPBYTE>(&f)), c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  DWORD needed = 0;
  // The sizing call only fills needed; its result is not checked.
  GetFormA(user, "Quillan 210x297 mm", 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetFormA(user, "Quillan 210x297 mm", 1, buffer.data(), needed, &needed));
  const auto& stored = *reinterpret_cast<FORM_INFO_1A*>(buffer.data());
  EXPECT_EQ(stored.Size.cx, 210000);
  EXPECT_EQ(stored.Size.cy, 297000);
  // The imageable area is stored as it was given: the full 210000 width.
  EXPECT_EQ(stored.ImageableArea.right, 210000);
  EXPECT_EQ(stored.Flags, FORM_USER);

  // Built-in forms cannot be deleted, even with administer rights.
  EXPECT_FALSE(DeleteFormA(admin, "A4"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "built-in forms stay";
  EXPECT_FALSE(DeleteFormA(user, "Quillan 210x297 mm"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFormA(admin, "Quillan 210x297 mm"));
  // Deleting an already deleted form fails with ERROR_INVALID_FORM_NAME.
  EXPECT_FALSE(DeleteFormA(admin, "Quillan 210x297 mm"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  // Of the added forms, only the quoted name was never deleted.
  EXPECT_EQ(FormNames(admin).size(), builtIn.size() + 1) << "only the odd name is left";
  ClosePrinter(user);
  ClosePrinter(admin);
}

TEST(SpoolerAccess, AnUnwritableStateHomeRefusesAdministration) {
  testsupport::ScopedStateHome home;
  ASSERT_TRUE(spooler::StartSpooler());
  // The state home turns into a path that cannot be written, even by root: below a regular file.
  testsupport::TempDir other;
  ASSERT_TRUE(testsupport::WriteWholeFile(other.File("file"), "x"));
  // A path below a regular file can never become a directory, so even root cannot write there.
  // Starting the spooler must then fail with ERROR_ACCESS_DENIED.
  setenv("TESSALY_HOME", other.File("file/home").c_str(), 1);
  EXPECT_FALSE(spooler::StartSpooler());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Points the variable back at the scoped state home for the rest of the process.
  setenv("TESSALY_HOME", home.path().c_str(), 1);
}
