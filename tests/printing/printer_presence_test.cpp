/*
 * Tests the printer lookups: IsPrinterInstalled, GetPrinterDevice copying the spooler's names and
 * settings into global memory blocks, GetPrinterDC replacing the caller's stored blocks, and
 * CreateDCFromDevice. The Snapshot fixture owns devMode_ and devNames_ and frees them after each
 * test, so tests pass their addresses and leave whatever ends up there.
 * kernel::LiveGlobalBlockCount, read before a call and compared after, shows whether a path keeps,
 * releases or leaks blocks. FakeSpooler scripts the level 2 record or its failures.
 */
#include "printing/printer_presence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/printing/fake_spooler.h"
#include "tests/support/print_capture.h"
#include "tests/support/started_spooler.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/papers/standard_papers.h"
#include "platform_types/print_types.h"
#include "winapi/spooler/xps_driver_settings.h"

using printing::CreateDCFromDevice;
using printing::GetPrinterDC;
using printing::GetPrinterDevice;
using printing::IsPrinterInstalled;
using testsupport::PhysicalPageSize;

namespace {

// Copies the whole block as GlobalSize reports it, so tests also compare exact block sizes.
std::vector<BYTE> BlockBytes(HGLOBAL block) {
  auto* data = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> bytes(data, data + GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

// A DEVMODEA of the given paper with `extra` private bytes 0xA0, 0xA1, ...
std::vector<uint8_t> DevModeBytes(WORD extra) {
  // The vector zeroes every field not set below, and the counting pattern 0xA0, 0xA1… makes lost,
  // shifted or zeroed private bytes show in a comparison.
  std::vector<uint8_t> bytes(sizeof(DEVMODEA) + extra);
  auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
  dm->dmSize = sizeof(DEVMODEA);
  dm->dmDriverExtra = extra;
  dm->dmFields = DM_PAPERSIZE;
  dm->dmPaperSize = DMPAPER_LETTER;
  for (WORD i = 0; i < extra; ++i) bytes[sizeof(DEVMODEA) + i] = static_cast<uint8_t>(0xA0 + i);
  return bytes;
}

class Snapshot : public StartedSpooler {
protected:
  void TearDown() override {
    GlobalFree(devMode_);
    GlobalFree(devNames_);
  }
  HGLOBAL devMode_ = nullptr;
  HGLOBAL devNames_ = nullptr;
};

}  // namespace

TEST_F(StartedSpooler, PresenceCheckOpensForUseAndSaysNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(IsPrinterInstalled(kXpsPrinter), 1);
  EXPECT_EQ(IsPrinterInstalled("Missing Printer"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Snapshot, UnknownPrinterPrintsTheOpenFailureWithItsErrorNumber) {
  int blocks = kernel::LiveGlobalBlockCount();
  testing::internal::CaptureStdout();
  // On failure the message quotes the name as given, embedded quotes included; both places get
  // null and no block stays allocated.
  EXPECT_EQ(GetPrinterDevice("Missing \"Printer\"", &devNames_, &devMode_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "GetPrinterDevice:OpenPrinter(\"Missing \"Printer\"\") failed, GetLastError() = 1801\n");
  EXPECT_EQ(devNames_, nullptr);
  EXPECT_EQ(devMode_, nullptr);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks);
}

TEST_F(Snapshot, NeitherPlaceGivenDoesNotOpenThePrinter) {
  FakeSpooler fake;
  spooler::ScopedSpoolerBackend installed(&fake);
  // With neither place requested the call returns 0 before any open.
  EXPECT_EQ(GetPrinterDevice(kXpsPrinter, nullptr, nullptr), 0);
  EXPECT_EQ(fake.opens, 0);
}

TEST_F(Snapshot, BuiltInPrinterCopiesTheSettingsWithTheDriversPrivateBytes) {
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, &devNames_, &devMode_), 1);
  std::vector<BYTE> settings = BlockBytes(devMode_);
  const auto& dm = *reinterpret_cast<const DEVMODEA*>(settings.data());
  ASSERT_GT(dm.dmDriverExtra, 0);
  EXPECT_EQ(settings.size(), static_cast<size_t>(dm.dmSize + dm.dmDriverExtra));
  // The driver's private bytes start right after dmSize and begin with the four bytes TXPS.
  EXPECT_EQ(std::memcmp(settings.data() + dm.dmSize, "TXPS", 4), 0);

  std::vector<BYTE> names = BlockBytes(devNames_);
  const auto& header = *reinterpret_cast<const DEVNAMES*>(names.data());
  const char* text = reinterpret_cast<const char*>(names.data());
  EXPECT_STREQ(text + header.wDriverOffset, spooler::kXpsDriverName);
  EXPECT_STREQ(text + header.wDeviceOffset, kXpsPrinter);
  EXPECT_STREQ(text + header.wOutputOffset, "PORTPROMPT:");
  // The names block holds the 8-byte DEVNAMES header (four WORDs), then the driver, device and
  // port strings, each with its terminator; "PORTPROMPT:" is 11 characters plus 1.
  EXPECT_EQ(names.size(), 8 + std::strlen(spooler::kXpsDriverName) + 1 + std::strlen(kXpsPrinter) + 1 + 12);
}

TEST_F(Snapshot, BlocksFollowTheNamesAndSettingsTheSpoolerGives) {
  struct Case {
    const char* name;
    spooler::PrinterRecord printer;
    std::vector<BYTE> names;  // the whole names block
  };
  // First case: driver "XD" at offset 8 (3 bytes), device "P" at 11 (2 bytes), port "PORT1" at 13
  // (6 bytes), 19 bytes in all. With empty names each string is a lone terminator, at 8, 9 and 10,
  // giving 11 bytes.
  const Case kCases[] = {
      {"names of 2, 1 and 5 characters, no private bytes",
       {"P", "XD", "PORT1", "", "", 0, DevModeBytes(0)},
       {8, 0, 11, 0, 13, 0, 0, 0, 'X', 'D', 0, 'P', 0, 'P', 'O', 'R', 'T', '1', 0}},
      {"empty names, 5 private bytes", {"", "", "", "", "", 0, DevModeBytes(5)}, {8, 0, 9, 0, 10, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeSpooler fake;
    fake.printer = c.printer;
    spooler::ScopedSpoolerBackend installed(&fake);
    HGLOBAL names = nullptr;
    HGLOBAL settings = nullptr;
    ASSERT_EQ(GetPrinterDevice(kXpsPrinter, &names, &settings), 1);
    EXPECT_EQ(BlockBytes(names), c.names);
    EXPECT_EQ(GlobalSize(names), c.names.size());
    std::vector<BYTE> copied = BlockBytes(settings);
    EXPECT_EQ(std::vector<uint8_t>(copied.begin(), copied.end()), c.printer.devMode)
        << "exactly dmSize + dmDriverExtra bytes, private data unchanged";
    GlobalFree(names);
    GlobalFree(settings);
  }
}

TEST_F(Snapshot, AnUnrequestedBlockIsReleased) {
  int blocks = kernel::LiveGlobalBlockCount();
  // Only the requested block survives each call: one more block after asking for names, and one
  // more again after asking for settings.
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, &devNames_, nullptr), 1);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks + 1);
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, nullptr, &devMode_), 1);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks + 2);
}

TEST_F(Snapshot, FailuresStoreNothingAndLeakNothing) {
  struct Case {
    const char* name;
    bool failGetPrinter;
    bool noDevMode;
  };
  const Case kCases[] = {
      {"second GetPrinterA fails", true, false},
      {"no pDevMode", false, true},
  };
  // Either the level 2 read into a buffer fails or its answer lacks pDevMode. Both return 0
  // silently, store null and leave the block count unchanged, so any block made before the failure
  // was freed.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeSpooler fake;
    fake.failGetPrinter = c.failGetPrinter;
    fake.noDevMode = c.noDevMode;
    spooler::ScopedSpoolerBackend installed(&fake);
    int blocks = kernel::LiveGlobalBlockCount();
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetPrinterDevice(kXpsPrinter, &devNames_, &devMode_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(devNames_, nullptr);
    EXPECT_EQ(devMode_, nullptr);
    EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks);
  }
}

TEST_F(Snapshot, SecondDeviceContextReleasesTheFirstSnapshot) {
  int blocks = kernel::LiveGlobalBlockCount();
  HDC first = GetPrinterDC(kXpsPrinter, &devMode_, &devNames_);
  ASSERT_NE(first, nullptr) << GetLastError();
  // Each snapshot is two blocks, the settings and the names.
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks + 2);
  HGLOBAL firstDevMode = devMode_;
  HGLOBAL firstDevNames = devNames_;

  HDC second = GetPrinterDC(kXpsPrinter, &devMode_, &devNames_);
  ASSERT_NE(second, nullptr);
  // The second call stores new blocks and frees the ones it replaces, so the live count stays at
  // two more; GlobalSize of a freed handle reads 0 here.
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks + 2) << "exactly the new two are allocated";
  EXPECT_EQ(GlobalSize(firstDevMode), 0u) << "the first snapshot's blocks are released";
  EXPECT_EQ(GlobalSize(firstDevNames), 0u);
  EXPECT_GT(GlobalSize(devMode_), 0u);
  POINT page = PhysicalPageSize(second);
  // The new DC shows the default paper from the paper size file: 5100 dots wide for Letter at 600
  // dpi, otherwise 4960.
  EXPECT_EQ(page.x, spooler::DefaultPaperFromFile(spooler::kPaperSizeFile) == DMPAPER_LETTER ? 5100 : 4960);
  DeleteDC(first);
  DeleteDC(second);
}

TEST_F(Snapshot, FailingSnapshotKeepsThePreviousOne) {
  HDC first = GetPrinterDC(kXpsPrinter, &devMode_, &devNames_);
  ASSERT_NE(first, nullptr);
  HGLOBAL keptDevMode = devMode_;
  HGLOBAL keptDevNames = devNames_;
  int blocks = kernel::LiveGlobalBlockCount();
  {
    FakeSpooler fake;
    fake.failGetPrinter = true;
    spooler::ScopedSpoolerBackend installed(&fake);
    // Both this scripted read failure and the unknown printer below return null and leave the
    // stored handles and the block count as they were.
    EXPECT_EQ(GetPrinterDC(kXpsPrinter, &devMode_, &devNames_), nullptr);
  }
  EXPECT_EQ(GetPrinterDC("Missing Printer", &devMode_, &devNames_), nullptr);
  EXPECT_EQ(devMode_, keptDevMode);
  EXPECT_EQ(devNames_, keptDevNames);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks);
  EXPECT_GT(GlobalSize(devMode_), 0u) << "still allocated";
  DeleteDC(first);
}

TEST_F(Snapshot, FailingCreateDCKeepsTheNewSnapshot) {
  FakeSpooler fake;
  fake.printer = spooler::PrinterRecord{"P", "XD", "PORT1", "", "", 0, DevModeBytes(0)};
  spooler::ScopedSpoolerBackend installed(&fake);
  int blocks = kernel::LiveGlobalBlockCount();
  // The fake names printer P, which GDI cannot open, yet the new snapshot is stored: two more
  // blocks, which TearDown frees.
  EXPECT_EQ(GetPrinterDC(kXpsPrinter, &devMode_, &devNames_), nullptr) << "printer P does not exist for GDI";
  EXPECT_NE(devMode_, nullptr);
  EXPECT_NE(devNames_, nullptr);
  EXPECT_EQ(kernel::LiveGlobalBlockCount(), blocks + 2);
}

TEST_F(Snapshot, DeviceContextFromNamesAloneTakesTheDriversDefaults) {
  ASSERT_EQ(GetPrinterDevice(kXpsPrinter, &devNames_, &devMode_), 1);
  auto* dm = static_cast<DEVMODEA*>(GlobalLock(devMode_));
  // Landscape is set only in the settings copy. The DC made from names alone takes the driver's
  // portrait default, so its sides come out swapped against the other DC.
  dm->dmFields |= DM_ORIENTATION;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  GlobalUnlock(devMode_);

  HDC withSettings = CreateDCFromDevice(devNames_, devMode_);
  HDC namesOnly = CreateDCFromDevice(devNames_, nullptr);
  ASSERT_NE(withSettings, nullptr);
  ASSERT_NE(namesOnly, nullptr);
  POINT landscape = PhysicalPageSize(withSettings);
  POINT portrait = PhysicalPageSize(namesOnly);
  EXPECT_EQ(landscape.x, portrait.y);
  EXPECT_EQ(landscape.y, portrait.x);
  EXPECT_GT(portrait.y, portrait.x);
  // Without settings the driver's 600 dpi applies; without names no DC is made at all.
  EXPECT_EQ(GetDeviceCaps(namesOnly, LOGPIXELSX), 600);
  EXPECT_EQ(CreateDCFromDevice(nullptr, devMode_), nullptr);
  DeleteDC(withSettings);
  DeleteDC(namesOnly);
}
