#pragma once
// A fresh state home with the spooler started in it, for the tests of the spooler's entry points and of
// printer control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/spooler_service.h"

inline constexpr const char* kXpsPrinter = "Microsoft XPS Document Writer";

class StartedSpooler : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(spooler::StartSpooler()) << GetLastError(); }

  HANDLE Open(const char* name, ACCESS_MASK access) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterA(name, &printer, &defaults)) << name << ": " << GetLastError();
    return printer;
  }

  testsupport::ScopedStateHome home_;
};

// The names of every form the spooler knows, through an open printer.
inline std::vector<std::string> FormNames(HANDLE printer) {
  DWORD needed = 0, count = 0;
  EnumFormsA(printer, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(EnumFormsA(printer, 1, buffer.data(), needed, &needed, &count));
  std::vector<std::string> names;
  for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<FORM_INFO_1A*>(buffer.data())[i].pName);
  return names;
}

// The same through the built-in printer.
inline std::vector<std::string> FormNames() {
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  std::vector<std::string> names = FormNames(printer);
  ClosePrinter(printer);
  return names;
}
