#pragma once
// A small writer of JSON text for the --json output: objects, arrays, strings, numbers, booleans, with the
// commas placed by the writer. Strings are written as valid UTF-8 whatever bytes they hold (a byte that is
// not part of a UTF-8 sequence becomes U+FFFD), so a script's parser never chokes on a printer name.
#include <string>
#include <string_view>
#include <vector>

namespace spooler_admin {

class JsonWriter {
public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next member of the current object.
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view text);
  JsonWriter& Int(long long value);
  // Thousandths written as a decimal number without trailing zeros: 215900 -> 215.9.
  JsonWriter& Thousandths(long long value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& text() const { return text_; }

private:
  void BeforeValue();
  std::string text_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

// Thousandths as decimal text without trailing zeros ("215.9", "210", "-0.5").
std::string ThousandthsText(long long value);

}  // namespace spooler_admin
