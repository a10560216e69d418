#pragma once
// A fresh state home with the spooler started in it, for tests of the spooler's entry points.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/spooler_service.h"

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

inline constexpr const char* kXpsPrinter = "Microsoft XPS Document Writer";
