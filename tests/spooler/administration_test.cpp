// The calls an administration program needs beyond printing: enumerating printers, installing one with its
// own resolution, stopping the service and resetting the spooler.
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

spooler::PrinterInstall XpsPrinter(const std::string& name) {
  spooler::PrinterInstall install;
  install.name = name;
  install.driver = spooler::kXpsDriverName;
  install.port = "FILE:";
  return install;
}

// The printer names EnumPrintersA level 2 gives, after checking the buffer protocol around it.
std::vector<std::string> EnumeratedNames(DWORD flags) {
  DWORD needed = 0;
  DWORD returned = 99;
  std::vector<std::string> names;
  if (EnumPrintersA(flags, nullptr, 2, nullptr, 0, &needed, &returned)) {
    EXPECT_EQ(returned, 0u);
    return names;
  }
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  std::vector<uint64_t> small((needed - 1 + 7) / 8);
  DWORD again = 0;
  EXPECT_FALSE(EnumPrintersA(flags, nullptr, 2, reinterpret_cast<LPBYTE>(small.data()), needed - 1, &again, &returned))
      << "one byte short";
  EXPECT_EQ(again, needed);
  std::vector<uint64_t> buffer((needed + 7) / 8);
  EXPECT_TRUE(EnumPrintersA(flags, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &again, &returned));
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

TEST_F(StartedSpooler, EnumPrintersListsEveryPrinterByName) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("zeta"))) << GetLastError();
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Alpha"))) << GetLastError();
  const std::vector<std::string> all = {"Alpha", kXpsPrinter, "zeta"};
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL), all) << "ordered as the spooler compares names";
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_NAME), all) << "no name: this machine";
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS), all);
  EXPECT_TRUE(EnumeratedNames(PRINTER_ENUM_CONNECTIONS).empty()) << "every printer is local";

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
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(EnumPrintersA(c.flags, c.server, c.level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
  }
}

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
  ASSERT_TRUE(GetPrinterDeviceSetup("Three Hundred", &letter, &setup));
  EXPECT_EQ(setup.dpiX, 300);
  EXPECT_EQ(setup.paperWidthDots, 2550);
  EXPECT_EQ(setup.paperHeightDots, 3300);

  HANDLE printer = Open("Three Hundred", PRINTER_ACCESS_USE);
  LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
  ASSERT_GE(size, static_cast<LONG>(sizeof(DEVMODEA)));
  std::vector<uint64_t> buffer((static_cast<size_t>(size) + 7) / 8);
  auto* settings = reinterpret_cast<DEVMODEA*>(buffer.data());
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, settings, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(settings->dmPrintQuality, 300) << "the settings state the printer's resolution";
  EXPECT_EQ(settings->dmYResolution, 300);
  ClosePrinter(printer);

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
  ASSERT_TRUE(spooler::StopSpooler()) << GetLastError();
  DWORD error = 0;
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped);
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("Kept", &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_FALSE(spooler::StopSpooler());
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(spooler::StartSpooler());
  EXPECT_NE(Open("Kept", PRINTER_ACCESS_USE), nullptr) << "a stop is not a reset";
}

TEST_F(StartedSpooler, ResetForgetsEverythingAndTheNextStartInstallsTheBuiltIns) {
  ASSERT_TRUE(spooler::InstallPrinter(XpsPrinter("Gone"))) << GetLastError();
  HANDLE builtIn = Open(kXpsPrinter, PRINTER_ALL_ACCESS);
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("Quillan 10x20 mm"), {10000, 20000}, {0, 0, 10000, 20000}};
  ASSERT_TRUE(AddFormA(builtIn, 1, reinterpret_cast<LPBYTE>(&form)));
  ClosePrinter(builtIn);

  ASSERT_TRUE(spooler::ResetSpooler()) << GetLastError();
  DWORD error = 0;
  EXPECT_EQ(spooler::ReadSpoolerState(&error), spooler::kServiceStopped) << "as a fresh state home";
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);

  ASSERT_TRUE(spooler::StartSpooler());
  EXPECT_EQ(EnumeratedNames(PRINTER_ENUM_LOCAL), std::vector<std::string>({kXpsPrinter}));
  builtIn = Open(kXpsPrinter, PRINTER_ACCESS_USE);
  DWORD needed = 0;
  EXPECT_FALSE(GetFormA(builtIn, "Quillan 10x20 mm", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME) << "user forms are gone";
  EXPECT_FALSE(GetFormA(builtIn, "A4", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "built-in forms are back";
  ClosePrinter(builtIn);
}

TEST(SpoolerStopped, ResettingAFreshStateHomeChangesNothing) {
  testsupport::ScopedStateHome home;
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
  EXPECT_FALSE(spooler::DeleteSettledForm(admin, "quillan 10X20 MM", 60)) << "just added";
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_FALSE(GetFormA(admin, "Quillan 10x20 mm", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "still there";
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
  EXPECT_TRUE(spooler::DeleteSettledForm(admin, "Old Form", 3600)) << GetLastError();
  FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>("New Form"), {10000, 20000}, {0, 0, 10000, 20000}};
  ASSERT_TRUE(AddFormA(admin, 1, reinterpret_cast<LPBYTE>(&form))) << "the table is made when needed";
  EXPECT_FALSE(spooler::DeleteSettledForm(admin, "New Form", 3600));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_TRUE(DeleteFormA(admin, "New Form")) << "DeleteFormA removes whatever its age";
  ClosePrinter(admin);
}
