#include "app/batch/report_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

namespace batch {

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when the byte there does not begin one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  // Overlong forms are rejected by the lead-byte ranges and by minimum, as are surrogates and
  // values above U+10FFFF. For example, C0 80 fails because C0 is below C2, and ED A0 80 decodes
  // to D800 and fails.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned minimum = 0;
  unsigned code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of text counts as invalid rather than being read past.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Three bytes at most are enough here, since the reader's four hex digits give no value above
// 0xFFFF.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A value of the flat objects this file writes: a string, or a number kept as its text.
struct JsonValue {
  bool isString = false;
  std::string text;
};

// Reads one line holding a flat object: keys and string values are quoted strings, and every other
// value must be a run of number characters. Nested objects, arrays, true, false and null all make
// Read fail. It keeps a reference to the line, which must outlive it.
class FlatObjectReader {
public:
  explicit FlatObjectReader(const std::string& line) : s_(line) {}

  // Text after the closing brace, other than whitespace, fails through AtEnd; a repeated key keeps
  // its last value.
  bool Read(std::map<std::string, JsonValue>& members) {
    SkipSpace();
    if (!Take('{')) return false;
    SkipSpace();
    if (Take('}')) return AtEnd();
    for (;;) {
      std::string key;
      JsonValue value;
      SkipSpace();
      if (!ReadString(key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      if (Peek() == '"') {
        value.isString = true;
        if (!ReadString(value.text)) return false;
      } else if (!ReadNumber(value.text)) {
        return false;
      }
      members[key] = value;
      SkipSpace();
      if (Take(',')) continue;
      if (Take('}')) return AtEnd();
      return false;
    }
  }

private:
  char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool Take(char c) {
    // Peek returns '\0' past the end, so the bounds check stops Take('\0') from succeeding there.
    if (Peek() != c || at_ >= s_.size()) return false;
    ++at_;
    return true;
  }
  void SkipSpace() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool AtEnd() {
    SkipSpace();
    return at_ == s_.size();
  }
  bool ReadNumber(std::string& text) {
    const size_t start = at_;
    while (at_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[at_]) != std::string_view::npos) ++at_;
    text = s_.substr(start, at_ - start);
    return !text.empty();
  }
  // Appends to text rather than replacing it, so callers pass an empty string.
  bool ReadString(std::string& text) {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char escape = s_[at_++];
      switch (escape) {
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        case '/': text += '/'; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return false;
          char* end = nullptr;
          const std::string hex = s_.substr(at_, 4);
          const unsigned code = static_cast<unsigned>(std::strtoul(hex.c_str(), &end, 16));
          // The end pointer must sit four characters on, so "00g1" or fewer than four hex digits
          // fails.
          if (end != hex.c_str() + 4) return false;
          at_ += 4;
          // The writer escapes only control characters and stray bytes; \u0080..\u00ff is a stray byte.
          if (code >= 0x80 && code <= 0xFF) {
            text += static_cast<char>(code);
          } else {
            AppendUtf8(text, code);
          }
          break;
        }
        default: return false;
      }
    }
    // A string with no closing quote fails, which rejects a line cut short.
    return false;
  }

  const std::string& s_;
  size_t at_ = 0;
};

// Three decimals; NaN or infinity is not valid JSON, so either is written as 0.000.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
  return text;
}

}  // namespace

const char* StatusName(InputStatus status) {
  switch (status) {
    case InputStatus::Converted: return "converted";
    case InputStatus::Failed: return "failed";
    case InputStatus::Skipped: return "skipped";
  }
  return "failed";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t length = Utf8SequenceLength(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    }
  }
  return out + "\"";
}

std::string FormatReportLine(const ReportRecord& r) {
  std::string line = "{\"input\":" + JsonString(r.input) + ",\"output\":" + JsonString(r.output) +
                     ",\"status\":\"" + StatusName(r.status) + "\",\"pages\":" + std::to_string(r.pages) +
                     ",\"reason\":" + JsonString(r.reason) + ",\"seconds\":" + Number(r.seconds) +
                     ",\"bytes\":" + std::to_string(r.bytes) + ",\"inputBytes\":" + std::to_string(r.inputBytes) +
                     ",\"inputMtimeNs\":" + std::to_string(r.inputMtimeNs) + ",\"shard\":" + JsonString(r.shard) +
                     ",\"listed\":" + std::to_string(r.listed) + ",\"finished\":" + Number(r.finished) + "}\n";
  return line;
}

bool ParseReportLine(const std::string& line, ReportRecord& record) {
  std::map<std::string, JsonValue> members;
  if (!FlatObjectReader(line).Read(members)) return false;
  // Each lookup checks the JSON type as well as presence, so a number where a string belongs fails
  // the line.
  const auto text = [&](const char* key, std::string& into) {
    auto found = members.find(key);
    if (found == members.end() || !found->second.isString) return false;
    into = found->second.text;
    return true;
  };
  const auto number = [&](const char* key, double& into) {
    auto found = members.find(key);
    if (found == members.end() || found->second.isString) return false;
    char* end = nullptr;
    into = std::strtod(found->second.text.c_str(), &end);
    // The whole number text must be consumed; "+" alone leaves end at '+' and fails.
    return *end == '\0';
  };
  const auto whole = [&](const char* key, long long& into) {
    auto found = members.find(key);
    if (found == members.end() || found->second.isString) return false;
    char* end = nullptr;
    into = std::strtoll(found->second.text.c_str(), &end, 10);
    return *end == '\0';
  };
  std::string status;
  long long pages = 0;
  // Every field FormatReportLine writes is required; keys beyond them are ignored.
  if (!text("input", record.input) || !text("output", record.output) || !text("status", status) ||
      !whole("pages", pages) || !text("reason", record.reason) || !number("seconds", record.seconds) ||
      !whole("bytes", record.bytes) || !whole("inputBytes", record.inputBytes) ||
      !whole("inputMtimeNs", record.inputMtimeNs) || !text("shard", record.shard) ||
      !whole("listed", record.listed) || !number("finished", record.finished)) {
    return false;
  }
  record.pages = static_cast<int>(pages);
  if (status == "converted") {
    record.status = InputStatus::Converted;
  } else if (status == "failed") {
    record.status = InputStatus::Failed;
  } else if (status == "skipped") {
    record.status = InputStatus::Skipped;
  } else {
    return false;
  }
  // An empty input path is refused, since SummarizeReport keys inputs by it.
  return !record.input.empty();
}

}  // namespace batch
