/*
 * Test fixture that starts the spooler in a fresh state home before each test, with helpers that
 * read a printer DC's physical page size and list the form names the spooler knows.
 */
#pragma once
// A fresh state home with the spooler started, for the printer control tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "winapi/gdi/gdi.h"
#include "winapi/kernel/last_error.h"
#include "winapi/spooler/spooler.h"
#include "winapi/spooler/spooler_service.h"

inline constexpr const char* kXpsPrinter = "Microsoft XPS Document Writer";

class StartedSpooler : public ::testing::Test {
protected:
  // home_ is a member, so it is built before SetUp runs, and the spooler starts inside the fresh
  // home. A failure prints the last error.
  void SetUp() override { ASSERT_TRUE(spooler::StartSpooler()) << GetLastError(); }

  // Uses the GETPHYSPAGESIZE escape; if the escape fails, the expectation records it and a zero
  // POINT is returned.
  static POINT PhysicalPageSize(HDC dc) {
    POINT size{};
    EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
    return size;
  }

  testsupport::ScopedStateHome home_;
};

// The names of every form the spooler knows.
inline std::vector<std::string> FormNames() {
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  DWORD needed = 0, count = 0;
  // This first call has no buffer and only learns the byte count needed; the second call fills a
  // buffer of that size.
  EnumFormsA(printer, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(EnumFormsA(printer, 1, buffer.data(), needed, &needed, &count));
  ClosePrinter(printer);
  std::vector<std::string> names;
  // The names are copied into strings while the buffer still exists.
  for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<FORM_INFO_1A*>(buffer.data())[i].pName);
  return names;
}
