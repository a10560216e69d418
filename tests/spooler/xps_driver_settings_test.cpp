// The XPS driver's private settings: the OCR feature they turn on, read from settings of every version, and
// the features a device context's driver gets from the settings it is made with.
#include "winapi/spooler/xps_driver_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/started_spooler.h"
#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/printer_device.h"

namespace {

const DEVMODEA& AsDevMode(const std::vector<uint8_t>& bytes) { return *reinterpret_cast<const DEVMODEA*>(bytes.data()); }

TEST(XpsDriverSettings, OcrIsTurnedOnAndOffInThePrivateBytes) {
  std::vector<uint8_t> settings = spooler::XpsDefaultDevMode("Scanner", DMPAPER_A4);
  EXPECT_EQ(spooler::OcrLanguagesOf(AsDevMode(settings)), "");
  // languages | taken | what the settings then say
  const struct {
    std::string languages;
    bool taken;
    const char* after;
  } kCases[] = {
      {"eng", true, "eng"},
      {"eng+deu", true, "eng+deu"},
      {std::string(64, 'a'), false, "eng+deu"},  // does not fit: the settings stay as they were
      {std::string(63, 'a'), true, nullptr},
      {"", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languages);
    EXPECT_EQ(spooler::SetOcrLanguages(settings, c.languages), c.taken);
    const std::string now = spooler::OcrLanguagesOf(AsDevMode(settings));
    EXPECT_EQ(now, c.after ? std::string(c.after) : c.languages);
    // The public part is the driver's business no more than before.
    EXPECT_EQ(AsDevMode(settings).dmPaperSize, DMPAPER_A4);
  }
}

TEST(XpsDriverSettings, SettingsOfTheFirstVersionAndForeignBytesHaveOcrOff) {
  std::vector<uint8_t> current = spooler::XpsDefaultDevMode("Scanner", DMPAPER_A4);
  ASSERT_TRUE(spooler::SetOcrLanguages(current, "eng"));
  // Version 1: the first 16 private bytes only, as state homes made before OCR keep them.
  std::vector<uint8_t> first(current.begin(), current.begin() + sizeof(DEVMODEA) + 16);
  reinterpret_cast<DEVMODEA*>(first.data())->dmDriverExtra = 16;
  first[sizeof(DEVMODEA) + 4] = 1;  // version 1
  std::memset(first.data() + sizeof(DEVMODEA) + 8, 0, 4);  // no options
  std::vector<uint8_t> foreign = current;
  std::memcpy(foreign.data() + sizeof(DEVMODEA), "ABCD", 4);
  // settings | OCR languages they say | AdoptDevMode's
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
    const char* languages;
  } kCases[] = {{"current", &current, "eng"}, {"version 1", &first, ""}, {"another driver's", &foreign, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spooler::OcrLanguagesOf(AsDevMode(*c.bytes)), c.languages);
    std::vector<uint8_t> adopted = spooler::AdoptDevMode(AsDevMode(*c.bytes));
    ASSERT_EQ(adopted.size(), sizeof(DEVMODEA) + sizeof(spooler::XpsPrivateData));
    EXPECT_EQ(spooler::OcrLanguagesOf(AsDevMode(adopted)), c.languages);
  }
}

class XpsDriverFeatures : public StartedSpooler {};

TEST_F(XpsDriverFeatures, ADeviceContextsDriverGetsTheFeaturesOfItsSettings) {
  std::vector<uint8_t> settings = spooler::XpsDefaultDevMode(spooler::kBuiltInPrinterName, DMPAPER_A4);
  ASSERT_TRUE(spooler::SetOcrLanguages(settings, "eng"));
  // settings handed in | the driver's features
  const struct {
    const char* name;
    const DEVMODEA* devMode;
    const char* languages;
  } kCases[] = {{"the printer's own (no settings)", nullptr, ""}, {"settings with OCR", &AsDevMode(settings), "eng"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PrinterDeviceSetup setup;
    ASSERT_TRUE(GetPrinterDeviceSetup(spooler::kBuiltInPrinterName, c.devMode, &setup));
    EXPECT_EQ(spooler::OcrLanguagesOf(setup.driverData.data(), setup.driverData.size()), c.languages);
  }
}

}  // namespace
