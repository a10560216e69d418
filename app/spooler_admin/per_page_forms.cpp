/*
 * Recognises the names of per-page forms by walking one cursor through the name with two helpers.
 * Each helper moves the cursor only when its piece matches. The name counts only when every piece
 * matches in order and nothing is left over, so "quillan 210x297 MM" is taken and "Quillan 210x297
 * mm " is not.
 */
#include "app/spooler_admin/per_page_forms.h"

#include <strings.h>

namespace spooler_admin {

namespace {
// Reads an optionally negative decimal integer at *at; false when there are no digits.
bool SkipInteger(const std::string& text, size_t* at) {
  size_t i = *at;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // With no digits the cursor stays where it was, even after a '-', and the whole match fails.
  if (i == digits) return false;
  *at = i;
  return true;
}

bool SkipText(const std::string& text, size_t* at, const char* expected) {
  size_t length = std::char_traits<char>::length(expected);
  // A remainder shorter than the expected text fails before comparing; strncasecmp compares
  // without regard to letter case.
  if (text.size() - *at < length || strncasecmp(text.c_str() + *at, expected, length) != 0) return false;
  *at += length;
  return true;
}
}  // namespace

bool IsPerPageFormName(const std::string& name) {
  size_t at = 0;
  return SkipText(name, &at, "Quillan ") && SkipInteger(name, &at) && SkipText(name, &at, "x") &&
         SkipInteger(name, &at) && SkipText(name, &at, " mm") && at == name.size();
}

}  // namespace spooler_admin
