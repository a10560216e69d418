/*
 * Builds and reads the driver's settings blob: a DEVMODEA followed at once by an 80-byte
 * XpsPrivateData block. XpsDefaultDevMode makes one from scratch, and AdoptDevMode rebuilds one
 * around a caller's DEVMODEA. The OCR functions read or rewrite the private block. AdoptDevMode
 * and the OCR functions all go through ReadPrivateData, which accepts a block of any version that
 * begins with the signature and fills in defaults for whatever it lacks. DefaultPaperFromFile
 * picks the paper the built-in printer starts with.
 */
#include "winapi/spooler/xps_driver_settings.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "winapi/papers/standard_papers.h"
#include "winapi/spooler/spooler.h"

namespace spooler {

namespace {
XpsPrivateData DefaultPrivateData() {
  XpsPrivateData data{};
  std::memcpy(data.signature, "TXPS", 4);
  data.version = 2;
  return data;
}

// Private bytes of this driver's own, of any version: what they hold over the defaults, the rest defaulted.
bool ReadPrivateData(const uint8_t* bytes, size_t size, XpsPrivateData& out) {
  constexpr size_t kVersion1Size = 16;
  // Anything shorter than the 16-byte version 1 block, or without the signature, is not this
  // driver's.
  if (bytes == nullptr || size < kVersion1Size || std::memcmp(bytes, "TXPS", 4) != 0) return false;
  out = DefaultPrivateData();
  // Copies only the bytes given, up to the block's size. A 16-byte version 1 block leaves
  // ocrLanguages at its default of all zeros.
  std::memcpy(&out, bytes, std::min(size, sizeof out));
  // The result now has the full version 2 layout, whatever version was read.
  out.version = 2;
  // The last byte is forced to NUL, so the language text ends inside the field whatever the input
  // held.
  out.ocrLanguages[sizeof out.ocrLanguages - 1] = '\0';
  // Languages count only when the OCR bit is set; without it they are zeroed.
  if ((out.options & kXpsOptionOcr) == 0) std::memset(out.ocrLanguages, 0, sizeof out.ocrLanguages);
  return true;
}
}  // namespace

// The name is compared without regard to case.
bool IsKnownDriver(const std::string& driverName) { return strcasecmp(driverName.c_str(), kXpsDriverName) == 0; }

std::vector<uint8_t> XpsDefaultDevMode(const std::string& deviceName, short paperNumber) {
  DEVMODEA dm{};
  // The name is cut short so that at least one NUL remains at the end of dmDeviceName.
  std::memcpy(dm.dmDeviceName, deviceName.data(), std::min(deviceName.size(), sizeof dm.dmDeviceName - 1));
  dm.dmSpecVersion = 0x0401;
  dm.dmDriverVersion = 0x0600;
  dm.dmSize = sizeof(DEVMODEA);
  dm.dmDriverExtra = sizeof(XpsPrivateData);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR |
                DM_COLLATE | DM_FORMNAME;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = paperNumber;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmPrintQuality = kXpsDriverDpi;
  dm.dmYResolution = kXpsDriverDpi;
  dm.dmColor = DMCOLOR_COLOR;
  if (const StandardPaper* paper = FindStandardPaper(paperNumber)) {
    std::strncpy(reinterpret_cast<char*>(dm.dmFormName), paper->name, sizeof dm.dmFormName - 1);
  }
  // The public part comes first, then the default private block, which matches dmDriverExtra.
  std::vector<uint8_t> bytes(sizeof dm + sizeof(XpsPrivateData));
  XpsPrivateData extra = DefaultPrivateData();
  std::memcpy(bytes.data(), &dm, sizeof dm);
  std::memcpy(bytes.data() + sizeof dm, &extra, sizeof extra);
  return bytes;
}

std::vector<uint8_t> AdoptDevMode(const DEVMODEA& devMode) {
  // Only a DEVMODEA of exactly this size is taken, so its private bytes are known to start right
  // after it.
  if (devMode.dmSize != sizeof(DEVMODEA)) return {};
  std::vector<uint8_t> bytes(sizeof(DEVMODEA) + sizeof(XpsPrivateData));
  std::memcpy(bytes.data(), &devMode, sizeof devMode);
  XpsPrivateData extra = DefaultPrivateData();
  // When ReadPrivateData rejects the caller's bytes, it leaves extra alone, so extra keeps the
  // defaults.
  ReadPrivateData(reinterpret_cast<const uint8_t*>(&devMode) + sizeof devMode, devMode.dmDriverExtra, extra);
  std::memcpy(bytes.data() + sizeof(DEVMODEA), &extra, sizeof extra);
  // The stored block is always the full 80 bytes, whatever size the caller gave, so dmDriverExtra
  // is set to match.
  reinterpret_cast<DEVMODEA*>(bytes.data())->dmDriverExtra = sizeof(XpsPrivateData);
  return bytes;
}

std::string OcrLanguagesOf(const uint8_t* privateBytes, size_t size) {
  XpsPrivateData data;
  if (!ReadPrivateData(privateBytes, size, data)) return {};
  return data.ocrLanguages;
}

std::string OcrLanguagesOf(const DEVMODEA& devMode) {
  if (devMode.dmSize != sizeof(DEVMODEA)) return {};
  // The private bytes start at dmSize, which the check above holds at sizeof(DEVMODEA).
  return OcrLanguagesOf(reinterpret_cast<const uint8_t*>(&devMode) + devMode.dmSize, devMode.dmDriverExtra);
}

bool SetOcrLanguages(std::vector<uint8_t>& devMode, const std::string& languages) {
  XpsPrivateData data;
  // Only blobs of exactly the public part plus one private block are accepted. The text may be at
  // most 63 bytes, leaving room for the closing NUL, and must have no embedded NUL, which would
  // cut it short.
  if (devMode.size() != sizeof(DEVMODEA) + sizeof data || languages.size() >= sizeof data.ocrLanguages ||
      languages.find('\0') != std::string::npos ||
      !ReadPrivateData(devMode.data() + sizeof(DEVMODEA), sizeof data, data)) {
    return false;
  }
  std::memset(data.ocrLanguages, 0, sizeof data.ocrLanguages);
  std::memcpy(data.ocrLanguages, languages.data(), languages.size());
  // An empty text clears the OCR bit and any other text sets it; all other option bits are kept.
  data.options = languages.empty() ? data.options & ~kXpsOptionOcr : data.options | kXpsOptionOcr;
  std::memcpy(devMode.data() + sizeof(DEVMODEA), &data, sizeof data);
  return true;
}

short DefaultPaperFromFile(const char* path) {
  std::ifstream file(path);
  std::string line;
  // Only the first line that is neither blank nor a comment decides. With no file, getline fails
  // at once and A4 is returned.
  while (std::getline(file, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t\r", start);
    std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "letter" in any case gives Letter; "a4", "legal" or any other word gives A4.
    return strcasecmp(word.c_str(), "letter") == 0 ? DMPAPER_LETTER : DMPAPER_A4;
  }
  return DMPAPER_A4;
}

}  // namespace spooler
