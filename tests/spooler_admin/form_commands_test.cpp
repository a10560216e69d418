/*
 * Checks that deleting a form is refused while an installed printer's settings name it as their
 * paper, and allowed for a form nothing uses. Two user forms are added through the built-in
 * printer, and a printer is installed whose DEVMODEA reaches its paper only through dmFormName.
 * The delete command then runs once on each form, and the spooler is asked which forms remain.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/spooler_admin/admin_commands.h"
#include "tests/support/temp_dir.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/devmode_paper.h"
#include "winapi/spooler/printer_install.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/spooler_service.h"
#include "winapi/spooler/xps_driver_settings.h"

namespace spooler_admin {
namespace {

TEST(DeleteFormCommand, KeepsAFormThatAPrintersPaperDependsOn) {
  testsupport::ScopedStateHome home;
  ASSERT_TRUE(spooler::StartSpooler());
  PRINTER_DEFAULTSA admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE builtIn = nullptr;
  ASSERT_TRUE(OpenPrinterA(spooler::kBuiltInPrinterName, &builtIn, &admin));
  for (const char* name : {"Poster", "Spare"}) {
    // FORM_INFO_1 sizes are in thousandths of a millimetre, so each form is 500 by 700 mm, with
    // the whole sheet imageable.
    FORM_INFO_1A form{FORM_USER, const_cast<LPSTR>(name), {500000, 700000}, {0, 0, 500000, 700000}};
    ASSERT_TRUE(AddFormA(builtIn, 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  }
  ClosePrinter(builtIn);

  // Settings that reach their paper only by the form's name, as a program may store them.
  spooler::PrinterInstall install;
  install.name = "Poster Printer";
  install.driver = spooler::kXpsDriverName;
  install.port = "FILE:";
  install.devMode = spooler::XpsDefaultDevMode(install.name, 9);
  auto* devMode = reinterpret_cast<DEVMODEA*>(install.devMode.data());
  // Clearing the kPaperFields bits leaves DM_FORMNAME as the only field that leads to a paper, so
  // the command has to match the printer by the form's name.
  devMode->dmFields = (devMode->dmFields & ~spooler::kPaperFields) | DM_FORMNAME;
  // Zeroing first terminates the name, since the copy writes its 6 characters without the NUL.
  std::memset(devMode->dmFormName, 0, sizeof devMode->dmFormName);
  std::memcpy(devMode->dmFormName, "Poster", 6);
  ASSERT_TRUE(spooler::InstallPrinter(install)) << GetLastError();

  AdminCommand command;
  command.subcommand = Subcommand::deleteForm;
  // The operand differs in letter case from the form's name yet is still taken for it; the refusal
  // echoes the operand as typed.
  command.operand = "poster";
  testing::internal::CaptureStderr();
  EXPECT_EQ(DeleteFormCommand(command), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tessaly-spooler: poster: the default paper of printer \"Poster Printer\" is this form\n");

  command.operand = "Spare";
  testing::internal::CaptureStdout();
  EXPECT_EQ(DeleteFormCommand(command), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deleted form \"Spare\".\n");

  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA("Poster Printer", &printer, nullptr));
  DWORD needed = 0;
  // Called with no buffer, a form that exists fails with ERROR_INSUFFICIENT_BUFFER, while a
  // missing one fails with ERROR_INVALID_FORM_NAME.
  EXPECT_FALSE(GetFormA(printer, "Poster", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "the form stayed";
  EXPECT_FALSE(GetFormA(printer, "Spare", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_admin
