#pragma once
// The language lists a printer's OCR feature takes: Tesseract's form, names joined by '+' ("eng",
// "eng+deu"), each name's trained data a file in Tesseract's data folder, installed by a Debian package.
#include <optional>
#include <string>
#include <vector>

namespace xps {

// The longest language list a printer's settings hold.
inline constexpr size_t kMaxOcrLanguagesLength = 63;

// The names of a list, in order; nothing when the list is empty, too long, has an empty name, or a name with
// anything but ASCII letters, digits, '_' and '-'.
std::optional<std::vector<std::string>> SplitOcrLanguages(const std::string& languages);

// The folder Tesseract reads trained data from: $TESSDATA_PREFIX when set, else Debian's.
std::string OcrDataFolder();

// The first name of the list whose trained data is not in `dataFolder`; nothing when all are there.
std::optional<std::string> MissingOcrLanguage(const std::vector<std::string>& names, const std::string& dataFolder);

// The Debian package that installs a language's trained data: "chi_sim" -> "tesseract-ocr-chi-sim".
std::string OcrLanguagePackage(const std::string& name);

}  // namespace xps
