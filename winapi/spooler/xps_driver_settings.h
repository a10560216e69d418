#pragma once
// The XPS driver as the spooler knows it: its name, its default settings and the private bytes it keeps
// after the public DEVMODEA members, and the built-in printer that uses it.
#include <string>
#include <vector>

#include "platform_types/print_types.h"

namespace spooler {

inline constexpr const char* kXpsDriverName = "Microsoft XPS Document Writer v4";
inline constexpr const char* kBuiltInPrinterName = "Microsoft XPS Document Writer";
inline constexpr const char* kBuiltInPortName = "PORTPROMPT:";
inline constexpr int kXpsDriverDpi = 600;

// Private driver bytes after the public part: a signature, a version and the driver's own features.
// Version 1 stopped after reserved2 (16 bytes); settings of that version are read as having every feature off.
struct XpsPrivateData {
  char signature[4];  // "TXPS"
  WORD version;       // 2
  WORD reserved;
  DWORD options;  // kXpsOptionOcr
  DWORD reserved2;
  char ocrLanguages[64];  // with kXpsOptionOcr: Tesseract's language list ("eng", "eng+deu"), NUL-terminated
};
static_assert(sizeof(XpsPrivateData) == 80);

// Raster pages are recognised and get an invisible text layer, so the document can be searched.
inline constexpr DWORD kXpsOptionOcr = 0x1;

bool IsKnownDriver(const std::string& driverName);

// The driver's default settings for `deviceName` with standard paper `paperNumber`: sizeof(DEVMODEA) bytes
// followed by the private bytes (dmDriverExtra = sizeof(XpsPrivateData)).
std::vector<uint8_t> XpsDefaultDevMode(const std::string& deviceName, short paperNumber);

// Makes settings handed in by a caller into the driver's own form: the public part as given, the private
// bytes kept when they carry the driver's signature and replaced by the defaults otherwise. Empty when the
// public part is not a DEVMODEA this driver knows (dmSize other than sizeof(DEVMODEA)).
std::vector<uint8_t> AdoptDevMode(const DEVMODEA& devMode);

// The OCR languages a DEVMODEA's private bytes turn on; empty when OCR is off or the bytes are not this
// driver's. devMode holds dmSize + dmDriverExtra bytes.
std::string OcrLanguagesOf(const DEVMODEA& devMode);
// The same from the private bytes alone.
std::string OcrLanguagesOf(const uint8_t* privateBytes, size_t size);

// Turns OCR on with `languages` (shorter than the field), or off with an empty text, in settings made by
// XpsDefaultDevMode or AdoptDevMode. False when the text does not fit or the bytes are not this driver's.
bool SetOcrLanguages(std::vector<uint8_t>& devMode, const std::string& languages);

// The system's default paper from a papersize file (/etc/papersize): its first word that is not a comment
// says "letter" (any case) for Letter; anything else, or no file, gives A4.
short DefaultPaperFromFile(const char* path);

}  // namespace spooler
