// The calls an administration program needs beyond printing: enumerating printers, installing one with its
// own resolution, changing and renaming one, the names a printer may have, stopping the service and
// resetting the spooler.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/support/started_spooler.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/printer_device.h"
#include "winapi/spooler/form_pruning.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/state_home.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace {

// Builds an install request for the given name with the kXpsDriverName driver and the FILE: port.
// The resolution is left unset; a printer installed this way reads back 600 dpi in the change test
// below.
spooler::PrinterInstall XpsPrinter(const std::string& name) {
  spooler::PrinterInstall install;
  install.name = name;
  install.driver = spooler::kXpsDriverName;
  install.port = "FILE:";
  return install;
}

// The printer names EnumPrintersA level 2 gives, after checking the buffer protocol around it.
std::vector<std::string> EnumeratedNames(DWORD flags) {
  // returned starts at 99 so the checks below prove that each failing call writes 0 into it rather
  // than leaving the caller's value.
  DWORD needed = 0;
  DWORD returned = 99;
  std::vector<std::string> names;
  // A size query with no buffer succeeds only when there is nothing to list. Otherwise it fails
  // with ERROR_INSUFFICIENT_BUFFER and puts the full size in needed.
  if (EnumPrintersA(flags, nullptr, 2, nullptr, 0, &needed, &returned)) {
    EXPECT_EQ(returned, 0u);
    return names;
  }
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  // The uint64_t storage keeps the PRINTER_INFO_2A records aligned, and the count rounds up to
  // whole words. For example, needed 100 gives 99 bytes and so 13 words. The call is told only
  // needed - 1 bytes, so it must still refuse and must report the same needed.
  std::vector<uint64_t> small((needed - 1 + 7) / 8);
  DWORD again = 0;
  EXPECT_FALSE(EnumPrintersA(flags, nullptr, 2, reinterpret_cast<LPBYTE>(small.data()), needed - 1, &again, &returned))
      << "one byte short";
  EXPECT_EQ(again, needed);
  std::vector<uint64_t> buffer((needed + 7) / 8);
  EXPECT_TRUE(EnumPrintersA(flags, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &again, &returned));
  // The records sit at the start of the buffer, returned of them. Each record's DEVMODE must name
  // its own printer.
  const auto* infos = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    names.emplace_back(infos[i].pPrinterName);
    EXPECT_STREQ(infos[i].pDriverName, spooler::kXpsDriverName);
    EXPECT_NE(infos[i].pDevMode, nullptr);
    if (infos[i].pDevMode) {
      EXPECT_STREQ(reinterpret_cast<const char*>(infos[i].pDevMode->dmDeviceName), infos[i].pPrinterName);
    }
  }
  return names;
}

}  // namespace

// Installs two printers whose names sort on either side of the built-in one, so the expected lists
// check order as well as content.
TEST_F(StartedSpooler, EnumPrintersListsEveryPrinterByName) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("zeta"))) << GetLastError();
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Alpha"))) << GetLastError();
  const std::vector<std::string> all = {"Alpha", kXpsPrinter, "zeta"};
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL), all) << "ordered as the spooler compares names";
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_NAME), all) << "no name: this machine";
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS), all);
  EXPECT_TRUE(EnumeratedNames(PRINTER_ENUM_CONNECTIONS).empty()) << "every printer is local";

  // Opening by "ZETA" finds the printer installed as "zeta". Once it is deleted, the list shrinks
  // to the other two.
  HANDLE zeta = Open("ZETA", PRINTER_ALL_ACCESS);
  ASSERT_TRUE(DeletePrinter(zeta));
  ClosePrinter(zeta);
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL), std::vector<std::string>({"Alpha", kXpsPrinter}));
}

TEST_F(StartedSpooler, EnumPrintersRefusals) {
  DWORD needed = 0;
  DWORD returned = 0;
  char remote[] = "\\\\elsewhere";
  struct Case {
    const char* name;
    DWORD flags;
    LPSTR server;
    DWORD level;
    DWORD error;
  };
  const Case kCases[] = {
      {"level 1", PRINTER_ENUM_LOCAL, nullptr, 1, ERROR_INVALID_LEVEL},
      {"level 4", PRINTER_ENUM_LOCAL, nullptr, 4, ERROR_INVALID_LEVEL},
      {"another machine", PRINTER_ENUM_NAME, remote, 2, ERROR_INVALID_NAME},
  };
  // Only level 2 is served, so levels 1 and 4 are refused. A server name other than this machine
  // is refused as an invalid name. Each refusal also sets returned to 0.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(EnumPrintersA(c.flags, c.server, c.level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
  }
}

// No fixture starts the spooler here, so the fresh home's service is stopped and enumeration fails
// with the RPC server error, as other printer calls do.
TEST(SpoolerStopped, EnumPrintersNeedsTheService) {
  testsupport::ScopedStateHome home;
  DWORD needed = 0;
  DWORD returned = 0;
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(StartedSpooler, InstalledResolutionReachesDeviceAndSettings) {
  spooler::PrinterInstall install = XpsPrinter("Three Hundred");
  install.dpi = 300;
  ASSERT_TRUE(spooler::InstallPrinter(install)) << GetLastError();
  DEVMODEA letter{};
  letter.dmSize = sizeof letter;
  letter.dmFields = DM_PAPERSIZE;
  letter.dmPaperSize = DMPAPER_LETTER;
  PrinterDeviceSetup setup;
  // Letter paper is 8.5 by 11 inches, so at the installed 300 dpi the page is 8.5 × 300 = 2550 by
  // 11 × 300 = 3300 dots.
  ASSERT_TRUE(GetPrinterDeviceSetup("Three Hundred", &letter, &setup));
  EXPECT_EQ(setup.dpiX, 300);
  EXPECT_EQ(setup.paperWidthDots, 2550);
  EXPECT_EQ(setup.paperHeightDots, 3300);

  HANDLE printer = Open("Three Hundred", PRINTER_ACCESS_USE);
  // With no buffers and mode 0 the call returns the size of the full settings, which may be larger
  // than DEVMODEA. The buffer is then allocated in whole 8-byte words.
  LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
  ASSERT_GE(size, static_cast<LONG>(sizeof(DEVMODEA)));
  std::vector<uint64_t> buffer((static_cast<size_t>(size) + 7) / 8);
  auto* settings = reinterpret_cast<DEVMODEA*>(buffer.data());
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, settings, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(settings->dmPrintQuality, 300) << "the settings state the printer's resolution";
  EXPECT_EQ(settings->dmYResolution, 300);
  ClosePrinter(printer);

  // Zero, a negative value, 71 and 2401 are all refused as parameter errors. Each attempt takes a
  // new name, so the refusal can only come from the resolution and not from a name already taken.
  for (int dpi : {0, 71, 2401, -600}) {
    SCOPED_TRACE(dpi);
    install.name = "Bad " + std::to_string(dpi);
    install.dpi = dpi;
    EXPECT_FALSE(spooler::InstallPrinter(install));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(StartedSpooler, StoppingKeepsTheStateAndStartingGivesItBack) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Kept"))) << GetLastError();
  // Stopping records the stopped state in the state home, where ReadSpoolerState reads it back.
  // While the service is stopped the printer is unreachable, and a second stop fails with
  // not-active.
  ASSERT_TRUE(spooler::StopSpooler()) << GetLastError();
  DWORD error = 0;
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped);
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("Kept", &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(spooler::StopSpooler());
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  // Starting again brings back the printer that was installed before the stop.
  ASSERT_TRUE(spooler::StartSpooler());
  EXPECT_NE(Open("Kept", PRINTER_ACCESS_USE), nullptr) << "a stop is not a reset";
}

TEST_F(StartedSpooler, ResetForgetsEverythingAndTheNextStartInstallsTheBuiltIns) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Gone"))) << GetLastError();
  HANDLE builtIn = Open(kXpsPrinter, PRINTER_ALL_ACCESS);
  // A user form is added to the built-in printer to show that a reset drops forms as well as
  // printers.
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("Quillan 10x20 mm"), {10000, 20000}, {0, 0, 10000, 20000}};
  ASSERT_TRUE(AddFormA(builtIn, 1, reinterpret_cast<LPBYTE>(&form)));
  ClosePrinter(builtIn);

  // A reset leaves the service stopped, like a fresh state home, so printer calls fail until the
  // next start.
  ASSERT_TRUE(spooler::ResetSpooler()) << GetLastError();
  DWORD error = 0;
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped) << "as a fresh state home";
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);

  ASSERT_TRUE(spooler::StartSpooler());
  // The start after a reset installs only the built-in printer again.
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL), std::vector<std::string>({kXpsPrinter}));
  builtIn = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  DWORD needed = 0;
  // GetFormA with no buffer serves as an existence probe. An existing form fails with
  // ERROR_INSUFFICIENT_BUFFER, a missing one with ERROR_INVALID_FORM_NAME.
  EXPECT_FALSE(GetFormA(builtIn, "Quillan 10x20 mm", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME) << "user forms are gone";
  EXPECT_FALSE(GetFormA(builtIn, "A4", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "built-in forms are back";
  ClosePrinter(builtIn);
}

TEST(SpoolerStopped, ResettingAFreshStateHomeChangesNothing) {
  testsupport::ScopedStateHome home;
  // On a home where the spooler never ran, a reset succeeds and leaves the service stopped, and
  // stopping still fails as not active.
  EXPECT_TRUE(spooler::ResetSpooler());
  DWORD error = 0;
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped);
  EXPECT_FALSE(spooler::StopSpooler());
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(StartedSpooler, SettledFormsOnlyAreRemovedBesideRunningConversions) {
  HANDLE admin = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("Quillan 10x20 mm"), {10000, 20000}, {0, 0, 10000, 20000}};
  ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form)));
  DWORD needed = 0;
  // DeleteSettledForm refuses with ERROR_BUSY a user form younger than the given number of
  // seconds, so a form added just now fails under a 60-second window. The name is matched ignoring
  // case.
  EXPECT_FALSE(spooler::DeleteSettledForm(admin, "quillan 10X20 MM", 60)) << "just added";
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_FALSE(GetFormA(admin, "Quillan 10x20 mm", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "still there";
  // With a window of 0 seconds the same form counts as settled and is removed.
  EXPECT_TRUE(spooler::DeleteSettledForm(admin, "quillan 10X20 MM", 0)) << GetLastError();
  EXPECT_FALSE(GetFormA(admin, "Quillan 10x20 mm", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);

  struct Case {
    const char* name;
    const char* form;
    ACCESS_MASK access;
    DWORD error;
  };
  const Case kCases[] = {
      {"built-in form", "A4", PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER},
      {"unknown form", "Nope", PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER, ERROR_INVALID_FORM_NAME},
      {"use-only handle", "Quillan 10x20 mm", PRINTER_ACCESS_USE, ERROR_ACCESS_DENIED},
  };
  // The form is added back so that the use-only case names a real user form and can fail only on
  // access. A built-in form is refused as a parameter error and an unknown one as an invalid form
  // name.
  ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form)));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HANDLE printer = Open(kXpsPrinter, c.access);
    EXPECT_FALSE(spooler::DeleteSettledForm(printer, c.form, 0));
    EXPECT_EQ(GetLastError(), c.error);
    ClosePrinter(printer);
  }
  ClosePrinter(admin);
}

TEST_F(StartedSpooler, FormsOfARegistryWithoutAddTimesCountAsSettled) {
  {
    // A registry made before the spooler kept the times has no such table.
    sqlite3* db = nullptr;
    // Opens the spooler's registry database directly, drops the add-time table and inserts two
    // user forms by hand, so neither form has a recorded add time.
    ASSERT_EQ(sqlite3_open(spooler::RegistryPath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE form_times", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO forms (name, flags, width_um, length_um, area_left_um, area_top_um, "
                           "area_right_um, area_bottom_um) VALUES ('Old Form', 0, 1000, 1000, 0, 0, 1000, 1000), "
                           "('Older Form', 0, 1000, 1000, 0, 0, 1000, 1000)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  HANDLE admin = Open(kXpsPrinter, PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER);
  EXPECT_TRUE(DeleteFormA(admin, "Older Form")) << GetLastError();
  // A form with no recorded add time counts as settled, so even a one-hour window removes it.
  // Plain DeleteFormA removes the other form.
  EXPECT_TRUE(spooler::DeleteSettledForm(admin, "Old Form", 3600)) << GetLastError();
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("New Form"), {10000, 20000}, {0, 0, 10000, 20000}};
  // Adding a form recreates the time table, so the new form has an age again and the same one-hour
  // window refuses it.
  ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form))) << "the table is made when needed";
  EXPECT_FALSE(spooler::DeleteSettledForm(admin, "New Form", 3600));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_TRUE(DeleteFormA(admin, "New Form")) << "DeleteFormA removes whatever its age";
  ClosePrinter(admin);
}

namespace {

TEST(PrinterNames, ThoseThatCannotBeTypedOrLookAlikeAreFaulty) {
  using spooler::PrinterNameFault;
  struct Case {
    std::string name;
    PrinterNameFault fault;
  };
  // CheckPrinterName needs no running spooler. Non-ASCII letters, quotes, semicolons and a leading
  // dash pass. A lone space is an edge space, not an empty name. C0 controls, DEL and the two-byte
  // U+0085 are control characters. A stray or cut-off byte is not UTF-8, and comma and backslash
  // are separators. A name of 220 'x' passes while 221 is too long.
  const Case kCases[] = {
      {"Office", PrinterNameFault::none},
      {"ünï Büro 3", PrinterNameFault::none},
      {"Quote\"Printer; DROP TABLE printers", PrinterNameFault::none},
      {"-Dash", PrinterNameFault::none},
      {"", PrinterNameFault::empty},
      {" ", PrinterNameFault::edgeSpace},
      {" Office", PrinterNameFault::edgeSpace},
      {"Office ", PrinterNameFault::edgeSpace},
      {"new\nline", PrinterNameFault::controlCharacter},
      {"tab\there", PrinterNameFault::controlCharacter},
      {"esc\x1b[31m", PrinterNameFault::controlCharacter},
      {"del\x7f", PrinterNameFault::controlCharacter},
      {"c1\xc2\x85", PrinterNameFault::controlCharacter},  // U+0085, next line
      {"bad\xff", PrinterNameFault::notUtf8},
      {"cut\xc3", PrinterNameFault::notUtf8},
      {"a,b", PrinterNameFault::separator},
      {"a\\b", PrinterNameFault::separator},
      {std::string(220, 'x'), PrinterNameFault::none},
      {std::string(221, 'x'), PrinterNameFault::tooLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spooler::CheckPrinterName(c.name), c.fault);
  }
}

TEST_F(StartedSpooler, FaultyNamesAndNamesEqualIgnoringCaseAreRefused) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("ünï"))) << GetLastError();
  for (const char* faulty : {" ", " Office", "new\nline"}) {
    SCOPED_TRACE(faulty);
    EXPECT_FALSE(spooler::InstallPrinter(XpsPrinter(faulty)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  }
  // A name equal to an existing one ignoring case is taken, and the folding covers non-ASCII
  // letters. "ÜNÏ" and "Ünï" both clash with "ünï", and the built-in printer's name in lower case
  // clashes too.
  for (const char* taken : {"ÜNÏ", "Ünï", "microsoft xps document writer"}) {
    SCOPED_TRACE(taken);
    EXPECT_FALSE(spooler::InstallPrinter(XpsPrinter(taken)));
    EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
  }
  // Opening by a folded name reaches the printer, yet its setup keeps the spelling it was
  // installed with.
  HANDLE printer = Open("ÜNÏ", PRINTER_ACCESS_USE);
  ASSERT_NE(printer, nullptr) << "opened by a name that folds to it";
  spooler::PrinterSetup setup;
  ASSERT_TRUE(spooler::GetPrinterSetup(printer, &setup));
  EXPECT_EQ(setup.name, "ünï");
  ClosePrinter(printer);
  PrinterDeviceSetup device;
  EXPECT_TRUE(GetPrinterDeviceSetup("ÜNÏ", nullptr, &device)) << "the converter finds it the same way";
}

TEST_F(StartedSpooler, ChangePrinterChangesAllOrNothingAndRenamesWithTheUsersSettings) {
  spooler::PrinterInstall install = XpsPrinter("Office");
  install.comment = "front";
  // Margins are in microns as left, top, right, bottom, so 5000 is 5 mm on each side.
  install.marginsMicrons = RECT{5000, 5000, 5000, 5000};
  ASSERT_TRUE(spooler::InstallPrinter(install)) << GetLastError();
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Other"))) << GetLastError();
  HANDLE printer = Open("office", PRINTER_ALL_ACCESS);
  ASSERT_NE(printer, nullptr);
  // The current user's own settings, which a rename carries along.
  LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
  std::vector<uint64_t> buffer((static_cast<size_t>(size) + 7) / 8);
  auto* own = reinterpret_cast<DEVMODEA*>(buffer.data());
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, own, nullptr, DM_OUT_BUFFER), IDOK);
  // A5 is set as this user's own paper through level 9, the per-user settings, so the rename below
  // can be checked to carry it along.
  own->dmFields |= DM_PAPERSIZE;
  own->dmPaperSize = 11;  // A5
  PRINTER_INFO_9A info9{own};
  ASSERT_TRUE(SetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(&info9), 0)) << GetLastError();

  // Each refusal leaves everything as it was, the parts that were sound included.
  struct Refusal {
    const char* what;
    spooler::PrinterChange change;
    DWORD error;
  };
  // Each change pairs a sound part with a faulty one, such as a new comment with a taken name. The
  // checks after the loop confirm that name, comment, resolution and margins all stayed the same.
  // The margin cases cover 110 mm on both sides, 220 mm in all, and a single negative micron.
  const Refusal kRefusals[] = {
      {"a name another printer has", {.name = "OTHER", .comment = "changed"}, ERROR_PRINTER_ALREADY_EXISTS},
      {"the built-in printer's name", {.name = "Microsoft XPS Document Writer"}, ERROR_PRINTER_ALREADY_EXISTS},
      {"a faulty name", {.name = "Office ", .dpi = 300}, ERROR_INVALID_PRINTER_NAME},
      {"a resolution out of range", {.comment = "changed", .dpi = 2401}, ERROR_INVALID_PARAMETER},
      {"margins wider than the paper", {.comment = "changed", .marginsMicrons = RECT{110000, 0, 110000, 0}},
       ERROR_INVALID_PARAMETER},
      {"negative margins", {.marginsMicrons = RECT{-1, 0, 0, 0}}, ERROR_INVALID_PARAMETER},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(spooler::ChangePrinter(printer, r.change));
    EXPECT_EQ(GetLastError(), r.error);
  }
  spooler::PrinterSetup setup;
  ASSERT_TRUE(spooler::GetPrinterSetup(printer, &setup));
  EXPECT_EQ(setup.name, "Office");
  EXPECT_EQ(setup.comment, "front");
  // 600 is the resolution the printer got when none was given at install. The refusals that
  // offered 300 and 2401 left it unchanged.
  EXPECT_EQ(setup.dpi, 600);
  EXPECT_EQ(setup.marginsMicrons.left, 5000);

  // The empty comment is applied, so the comment reads back empty rather than keeping "front".
  spooler::PrinterChange change{.name = "Front Desk", .comment = "", .dpi = 300,
                                .marginsMicrons = RECT{10000, 0, 10000, 0}};
  ASSERT_TRUE(spooler::ChangePrinter(printer, change)) << GetLastError();
  ASSERT_TRUE(spooler::GetPrinterSetup(printer, &setup)) << "the handle follows the rename";
  EXPECT_EQ(setup.name, "Front Desk");
  EXPECT_EQ(setup.comment, "");
  EXPECT_EQ(setup.dpi, 300);
  EXPECT_EQ(setup.marginsMicrons.right, 10000);
  EXPECT_EQ(setup.marginsMicrons.top, 0);
  ClosePrinter(printer);

  HANDLE gone = nullptr;
  // The old name no longer opens any printer.
  EXPECT_FALSE(OpenPrinterA("Office", &gone, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  PrinterDeviceSetup device;
  ASSERT_TRUE(GetPrinterDeviceSetup("front desk", nullptr, &device)) << GetLastError();
  EXPECT_EQ(device.dpiX, 300);
  EXPECT_EQ(device.paperWidthDots, 1748) << "the user's own A5 went with the rename (148 mm at 300 dpi)";
  // The left margin of 10000 microns is 10 mm, and 10 / 25.4 × 300 ≈ 118.1 dots, which gives the
  // offset of 118.
  EXPECT_EQ(device.offsetXDots, 118);

  HANDLE renamed = Open("Front Desk", PRINTER_ACCESS_USE);
  // The renamed printer's settings carry its new name and the new 300 dpi.
  ASSERT_EQ(DocumentPropertiesA(nullptr, renamed, nullptr, own, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_STREQ(reinterpret_cast<const char*>(own->dmDeviceName), "Front Desk");
  EXPECT_EQ(own->dmPrintQuality, 300);
  EXPECT_FALSE(spooler::ChangePrinter(renamed, spooler::PrinterChange{.comment = "x"}));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a handle for use only";
  ClosePrinter(renamed);

  HANDLE builtIn = Open("Microsoft XPS Document Writer", PRINTER_ALL_ACCESS);
  // The built-in printer refuses a new name but accepts a new comment and a resolution of 1200
  // dpi.
  EXPECT_FALSE(spooler::ChangePrinter(builtIn, spooler::PrinterChange{.name = "Mine"}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "the built-in printer keeps its name";
  EXPECT_TRUE(spooler::ChangePrinter(builtIn, spooler::PrinterChange{.comment = "built in", .dpi = 1200}));
  ClosePrinter(builtIn);
}

}  // namespace
