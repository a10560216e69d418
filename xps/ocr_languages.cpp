/*
 * Checks a language list and works out where its trained data should be, which name lacks it, and
 * which package would supply it.
 */
#include "xps/ocr_languages.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace xps {

// Splits on '+': for "eng+deu", end is 3, giving "eng"; then start is 4 and no '+' follows, so
// "deu" ends the list. A leading, trailing or doubled '+' yields an empty name and rejects the
// whole list.
std::optional<std::vector<std::string>> SplitOcrLanguages(const std::string& languages) {
  if (languages.empty() || languages.size() > kMaxOcrLanguagesLength) return std::nullopt;
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    const size_t end = languages.find('+', start);
    std::string name = languages.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty()) return std::nullopt;
    for (unsigned char c : name) {
      if (!std::isalnum(c) && c != '_' && c != '-') return std::nullopt;
    }
    names.push_back(std::move(name));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

std::string OcrDataFolder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  // An empty variable counts as unset.
  if (prefix != nullptr && prefix[0] != '\0') return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::optional<std::string> MissingOcrLanguage(const std::vector<std::string>& names, const std::string& dataFolder) {
  for (const std::string& name : names) {
    const std::string path = dataFolder + "/" + name + ".traineddata";
    // The file must be readable by this process, not merely present; the first failing name is
    // given and later ones are not checked.
    if (access(path.c_str(), R_OK) != 0) return name;
  }
  return std::nullopt;
}

std::string OcrLanguagePackage(const std::string& name) {
  std::string package = "tesseract-ocr-";
  for (unsigned char c : name) package += c == '_' ? '-' : static_cast<char>(std::tolower(c));
  return package;
}

}  // namespace xps
