/*
 * Tests, against a started spooler, how a page size in millimetres becomes three things: a user
 * form on the printer, the per-user default form and the paper of the device context. The
 * PagePaper fixture opens a printer DC with its settings and names blocks and passes one
 * registered_ record to every SetPagePaperSize call of a test. FakeSpooler backends installed
 * through ScopedSpoolerBackend count spooler opens, fail single steps or act as other runs, and
 * forked children register forms concurrently.
 */
#include "printing/custom_form.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "printing/printer_presence.h"
#include "tests/printing/fake_spooler.h"
#include "tests/support/print_capture.h"
#include "tests/support/started_spooler.h"
#include "winapi/kernel/global_memory.h"
#include "winapi/kernel/version.h"
#include "winapi/papers/standard_papers.h"

using printing::AddCustomPaperForm;
using printing::GetPrinterDC;
using printing::SetPagePaperSize;
using testsupport::PhysicalPageSize;

namespace {

class PagePaper : public StartedSpooler {
protected:
  // GetPrinterDC fills devMode_ and devNames_ with global memory handles, which TearDown frees
  // along with the DC.
  void SetUp() override {
    StartedSpooler::SetUp();
    dc_ = GetPrinterDC(kXpsPrinter, &devMode_, &devNames_);
    ASSERT_NE(dc_, nullptr) << GetLastError();
  }
  void TearDown() override {
    DeleteDC(dc_);
    GlobalFree(devMode_);
    GlobalFree(devNames_);
  }
  // Copies the fixed part of the settings under GlobalLock and unlocks at once, giving a value
  // that later calls cannot change.
  DEVMODEA SnapshotDevMode() {
    DEVMODEA copy;
    std::memcpy(&copy, GlobalLock(devMode_), sizeof copy);
    GlobalUnlock(devMode_);
    return copy;
  }
  HDC dc_ = nullptr;
  HGLOBAL devMode_ = nullptr;
  // Starts empty in each test, because gtest builds a new fixture for every test.
  printing::RegisteredForm registered_;  // what the run's earlier pages registered
  HGLOBAL devNames_ = nullptr;
};

// Uses the two-call pattern: the first GetFormA only reports the size it needs, and a size of zero
// means no form has that name. storage belongs to the caller so the buffer the record was read
// from outlives the call.
std::optional<FORM_INFO_1A> FindForm(const char* name, std::vector<BYTE>& storage) {
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  DWORD needed = 0;
  GetFormA(printer, name, 1, nullptr, 0, &needed);
  storage.assign(needed, 0);
  BOOL found = needed > 0 && GetFormA(printer, name, 1, storage.data(), needed, &needed);
  ClosePrinter(printer);
  if (!found) return std::nullopt;
  return *reinterpret_cast<FORM_INFO_1A*>(storage.data());
}

// The form name in the current user's own default settings of the printer, empty when there are none.
std::string UserDefaultForm() {
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterA(kXpsPrinter, &printer, nullptr));
  DWORD needed = 0;
  // Level 9 holds the per-user default settings. The buffer is built from 8-byte words so the
  // record, which holds a pointer, is aligned; (needed + 7) / 8 rounds up, so 100 bytes take 13
  // words.
  GetPrinterA(printer, 9, nullptr, 0, &needed);
  std::vector<uint64_t> buffer((needed + 7) / 8);
  EXPECT_TRUE(GetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed));
  ClosePrinter(printer);
  const DEVMODEA* dm = reinterpret_cast<PRINTER_INFO_9A*>(buffer.data())->pDevMode;
  return dm ? std::string(reinterpret_cast<const char*>(dm->dmFormName)) : std::string();
}

}  // namespace

TEST_F(PagePaper, APageGetsAFormOfItsSizeAndTheDeviceContextItsPaper) {
  struct Case {
    const char* name;
    int width, height;  // millimetres
    const char* form;
    POINT page;  // GETPHYSPAGESIZE after the reset, dots
  };
  // A form's size is in thousandths of a millimetre, so 297 mm becomes 297000. The 4000 mm row is
  // 40000 tenths, beyond the 32767 a SHORT paper length holds, yet the device context still gets
  // the full page.
  const Case kCases[] = {
      {"landscape sheet", 297, 210, "Quillan 297x210 mm", {7016, 4960}},
      {"A4 size", 210, 297, "Quillan 210x297 mm", {4960, 7016}},
      {"small photo", 100, 150, "Quillan 100x150 mm", {2362, 3544}},
      {"too long for the 16-bit lengths", 4000, 100, "Quillan 4000x100 mm", {94488, 2362}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    // All rows share registered_, and each row registers a size not seen before in this test;
    // success returns 1 and prints nothing.
    EXPECT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, c.width, c.height, registered_), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<BYTE> storage;
    auto form = FindForm(c.form, storage);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->Flags, FORM_USER);
    EXPECT_EQ(form->Size.cx, c.width * 1000);
    EXPECT_EQ(form->Size.cy, c.height * 1000);
    EXPECT_EQ(form->ImageableArea.left, 0);
    EXPECT_EQ(form->ImageableArea.top, 0);
    EXPECT_EQ(form->ImageableArea.right, c.width * 1000);
    EXPECT_EQ(form->ImageableArea.bottom, c.height * 1000);
    EXPECT_EQ(UserDefaultForm(), c.form);
    POINT page = PhysicalPageSize(dc_);
    EXPECT_EQ(page.x, c.page.x);
    EXPECT_EQ(page.y, c.page.y);
  }
  // Forms registered by earlier rows are still there after later pages.
  std::vector<std::string> names = FormNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Quillan 297x210 mm"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Quillan 210x297 mm"), names.end());
}

TEST_F(PagePaper, TheSnapshotCarriesThePageSize) {
  DEVMODEA before = SnapshotDevMode();
  ASSERT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, 210, 297, registered_), 1);
  DEVMODEA after = SnapshotDevMode();
  // The three paper bits are added to dmFields and none are removed. Size 0 with width and length
  // in tenths of a millimetre describes the custom paper, so 210 x 297 mm gives 2100 x 2970.
  EXPECT_EQ(after.dmFields, before.dmFields | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  EXPECT_EQ(after.dmPaperSize, 0);
  EXPECT_EQ(after.dmPaperWidth, 2100);
  EXPECT_EQ(after.dmPaperLength, 2970);
  EXPECT_EQ(after.dmOrientation, before.dmOrientation);
}

TEST_F(PagePaper, TheSameSizeTwiceLeavesOneForm) {
  size_t before = FormNames().size();
  ASSERT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, 210, 297, registered_), 1);
  ASSERT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, 210, 297, registered_), 1);
  std::vector<std::string> names = FormNames();
  // The second call adds no form, so the count grows by exactly one over the starting count.
  EXPECT_EQ(names.size(), before + 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Quillan 210x297 mm"), 1);
}

// A long document of equal pages must not write the registry once per page, and must leave it as if it had.
TEST_F(PagePaper, APageOfThePreviousPagesPaperAsksTheSpoolerNothing) {
  // width, height, whether the spooler is asked
  const struct {
    int width, height;
    bool asked;
  } kPages[] = {{210, 297, true}, {210, 297, false}, {210, 297, false}, {297, 210, true}, {210, 297, true}};
  // Opens are counted on the fake. A page that repeats the previous page's size must leave the
  // count unchanged, while every change of size, including a return to an earlier size, opens the
  // spooler again.
  FakeSpooler counting;
  spooler::ScopedSpoolerBackend installed(&counting);
  for (const auto& page : kPages) {
    SCOPED_TRACE(std::to_string(page.width) + "x" + std::to_string(page.height));
    const int before = counting.opens;
    ASSERT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, page.width, page.height, registered_), 1);
    EXPECT_EQ(counting.opens > before, page.asked);
    const POINT size = PhysicalPageSize(dc_);
    EXPECT_EQ(size.x, page.width == 210 ? 4960 : 7016);
  }
  // The skipped pages leave the last registered size as the user's default, just as if each page
  // had written it.
  EXPECT_EQ(UserDefaultForm(), "Quillan 210x297 mm");
}

TEST_F(PagePaper, ANullSettingsBlockRegistersNothing) {
  size_t before = FormNames().size();
  // A null settings block fails with 0 before any form is added.
  EXPECT_EQ(SetPagePaperSize(dc_, kXpsPrinter, nullptr, 210, 297, registered_), 0);
  EXPECT_EQ(FormNames().size(), before);
}

TEST_F(PagePaper, EveryFailingStepPrintsItsMessageAndLeavesThePageAlone) {
  struct Case {
    const char* name;
    bool refuseAdminister;
    FailingStep failing;
    std::string message;
    bool formAdded;
  };
  // refuseAdminister makes opening the printer for administration fail with error 5, and failing
  // names the one step made to fail. formAdded is true for the steps that come after the form was
  // added, because that form is kept.
  const Case kCases[] = {
      {"printer not administrable", true, FailingStep::none,
       "Failed to open the Microsoft XPS Document Writer printer, System error number: 5", false},
      {"form refused", false, FailingStep::addForm,
       "Failed to add the custom paper size Quillan 123x45 mm to the printer Microsoft XPS Document Writer, System "
       "error number: 50",
       false},
      {"settings size", false, FailingStep::sizeQuery, "Cannot get the size of the DEVMODE structure.", true},
      {"settings", false, FailingStep::outBuffer, "Cannot get the DEVMODE structure.", true},
      {"merge", false, FailingStep::merge, "Unable to set the orientation setting for this printer.", true},
      {"level 9 size", false, FailingStep::level9Size,
       "GetPrinter failed. Couldn't get the # bytes needed for shared PRINTER_INFO_9 structure", true},
      {"level 9 read", false, FailingStep::level9Get,
       "GetPrinter failed. Couldn't get the shared PRINTER_INFO_9 structure", true},
      {"level 9 write", false, FailingStep::level9Set, "SetPrinter() failed.  Couldn't set the printer settings",
       true},
  };
  // The page size and settings are taken once before all rows, so each row must leave them exactly
  // as they were.
  POINT pageBefore = PhysicalPageSize(dc_);
  DEVMODEA settingsBefore = SnapshotDevMode();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      HANDLE admin = nullptr;
      PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterA(kXpsPrinter, &admin, &all));
      // The form is deleted first so every row registers it afresh; the result is not checked
      // because the form may be absent.
      DeleteFormA(admin, "Quillan 123x45 mm");
      ClosePrinter(admin);
    }
    {
      FakeSpooler fake;
      fake.refuseAdminister = c.refuseAdminister;
      fake.failing = c.failing;
      spooler::ScopedSpoolerBackend installed(&fake);
      testing::internal::CaptureStdout();
      EXPECT_EQ(SetPagePaperSize(dc_, kXpsPrinter, devMode_, 123, 45, registered_), 0);
      // Each message is the text as it is, ending its line so that the next page's message starts a new one.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message + "\n");
    }
    std::vector<BYTE> storage;
    EXPECT_EQ(FindForm("Quillan 123x45 mm", storage).has_value(), c.formAdded) << "an added form stays";
    POINT page = PhysicalPageSize(dc_);
    EXPECT_EQ(page.x, pageBefore.x);
    EXPECT_EQ(page.y, pageBefore.y);
    DEVMODEA settings = SnapshotDevMode();
    EXPECT_EQ(std::memcmp(&settings, &settingsBefore, sizeof settings), 0);
    // The printer has no per-user default here, and every failing step must keep it that way.
    EXPECT_EQ(UserDefaultForm(), "") << "the user's default is not changed";
  }
}

TEST_F(StartedSpooler, OnThe9xFamilyNoFormIsRegistered) {
  size_t before = FormNames().size();
  // Setting bit 31 reports the 9x family; the value this call returns is restored at the end.
  DWORD nt = kernel::SetReportedVersion(0x80000000u | 4u);
  EXPECT_EQ(AddCustomPaperForm(kXpsPrinter, "Quillan 50x50 mm", 50, 50), 1);
  // The call succeeds even for a printer without a DC, because on this family nothing is
  // registered.
  EXPECT_EQ(AddCustomPaperForm("Missing Printer", "Quillan 50x50 mm", 50, 50), 1) << "even without a DC";
  kernel::SetReportedVersion(nt);
  EXPECT_EQ(FormNames().size(), before);
}

// Another process storing the user's settings between the size query and the read makes the record larger
// than the size asked for; the read is repeated at the new size instead of losing the page's form.
TEST_F(StartedSpooler, SettingsGrownBetweenSizeQueryAndReadAreReadAtTheirNewSize) {
  // A first registration creates the per-user settings, so the level 9 read has a record that can
  // grow.
  ASSERT_EQ(AddCustomPaperForm(kXpsPrinter, "Quillan 66x88 mm", 66, 88), 1) << "the user's settings exist";
  FakeSpooler fake;
  // The fake answers one level 9 size query with the size from before the settings grew; the
  // counter falls to 0 once that answer has been given.
  fake.staleLevel9Sizes = 1;
  spooler::ScopedSpoolerBackend installed(&fake);
  testing::internal::CaptureStdout();
  EXPECT_EQ(AddCustomPaperForm(kXpsPrinter, "Quillan 77x88 mm", 77, 88), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fake.staleLevel9Sizes, 0) << "the stale size was asked for";
  EXPECT_EQ(UserDefaultForm(), "Quillan 77x88 mm");
}

// Another run registering a page of the same size deletes the form and adds it again. Falling between its two
// steps, either this run's add (the other run's form is there) or this run's merge (no form is there) does not
// lose this run's page size.
TEST_F(StartedSpooler, AFormReplacedMeanwhileByAnotherRunKeepsThisRunsSize) {
  struct Case {
    const char* name;
    // Each counter is how many times the fake, acting as another run, adds or deletes this form in
    // between this run's steps; both must be used up, showing the race was hit.
    int addedByOthers;
    int deletedByOthers;
  };
  const Case kCases[] = {
      {"added between this run's delete and add", 2, 0},
      {"deleted between this run's add and merge", 0, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeSpooler fake;
    fake.formsAddedByOthers = c.addedByOthers;
    fake.formsDeletedByOthers = c.deletedByOthers;
    spooler::ScopedSpoolerBackend installed(&fake);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AddCustomPaperForm(kXpsPrinter, "Quillan 56x44 mm", 56, 44), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fake.formsAddedByOthers, 0);
    EXPECT_EQ(fake.formsDeletedByOthers, 0);
    std::vector<std::string> names = FormNames();
    // However the steps interleave, one form of this name remains, with this run's size, and it is
    // the user's default.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Quillan 56x44 mm"), 1);
    std::vector<BYTE> storage;
    std::optional<FORM_INFO_1A> form = FindForm("Quillan 56x44 mm", storage);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->Size.cx, 56000);
    EXPECT_EQ(form->Size.cy, 44000);
    EXPECT_EQ(UserDefaultForm(), "Quillan 56x44 mm");
  }
}

// Two processes print pages of different sizes into one state home at the same time: every form each of them
// registered is there afterwards, and the registry still reads.
TEST_F(StartedSpooler, ConcurrentProcessesLoseNoUpdate) {
  // Each child registers 15 widths at height 200, the first child 100 to 114 and the second 200 to
  // 214, so the two never share a name.
  constexpr int kPagesEach = 15;
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Child: no gtest assertions here, only an exit status.
      std::fflush(stdout);
      int failures = 0;
      for (int page = 0; page < kPagesEach; ++page) {
        int width = 100 + process * 100 + page;
        char name[64];
        std::snprintf(name, sizeof name, "Quillan %dx%d mm", width, 200);
        if (!AddCustomPaperForm(kXpsPrinter, name, static_cast<float>(width), 200.0f)) ++failures;
      }
      // _exit ends the child without running gtest teardown or exit handlers, so its exit status
      // is its only report.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process lost a registration";
  }
  std::vector<std::string> names = FormNames();
  for (int process = 0; process < 2; ++process) {
    for (int page = 0; page < kPagesEach; ++page) {
      std::string name = "Quillan " + std::to_string(100 + process * 100 + page) + "x200 mm";
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
  }
  std::string last = UserDefaultForm();
  // Whichever child finished last set the default, so the default is the last page of one of the
  // two children.
  EXPECT_TRUE(last == "Quillan 114x200 mm" || last == "Quillan 214x200 mm") << last;
  PrinterDeviceSetup setup;
  // Reading the device setup after the concurrent writes shows the stored settings are still
  // readable.
  EXPECT_TRUE(GetPrinterDeviceSetup(kXpsPrinter, nullptr, &setup));
}
