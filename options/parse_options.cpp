#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "options/option_parsing.h"
#include "options/text_cut.h"

namespace options {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsVisible(OptionKind kind) {
  switch (kind) {
    case OptionKind::Flag:
    case OptionKind::Int:
    case OptionKind::Float:
    case OptionKind::String:
      return true;
    case OptionKind::HiddenFlag:
    case OptionKind::HiddenInt:
    case OptionKind::HiddenFloat:
    case OptionKind::HiddenString:
      return false;
  }
  // A number outside the enumeration counts as visible, so that ApplyOption reports it as a table error.
  return static_cast<int32_t>(kind) < 4;
}

// Removes count tokens starting at index, moving the later ones down.
void ConsumeTokens(int index, int count, int& argc, char** argv) {
  argc -= count;
  for (int k = index; k < argc; ++k) argv[k] = argv[k + count];
}

void ReportTableError() { std::fputs("Internal error in arg table\n", stderr); }

// The value of an integer text, or nothing when it does not fit 32 bits: such a value is refused as an
// invalid one, since any number stored in its place would be one the user did not give.
std::optional<int32_t> ToInt32(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// The value of a floating-point text, or nothing when it is beyond the range of a double (1e999): refused
// like an invalid value rather than stored as infinity. A value too small to represent becomes 0 or the
// nearest subnormal, which is the number given to within the precision a double has.
std::optional<double> ToDouble(const char* text) {
  errno = 0;
  double value = std::strtod(text, nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace

const OptionSpec* FindOption(const OptionSpec* table, const char* token) {
  for (const OptionSpec* row = table; row->name != nullptr; ++row) {
    if (!IsVisible(row->kind)) continue;
    if (std::strcmp(row->name, token) == 0) return row;
  }
  return nullptr;
}

int IsIntegerText(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  while (IsDigit(*p)) ++p;
  return *p == '\0' ? 1 : 0;
}

int IsFloatText(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  bool sawDigit = false;
  while (IsDigit(*p)) {
    sawDigit = true;
    ++p;
  }
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) {
      sawDigit = true;
      ++p;
    }
  }
  if (sawDigit && (*p == 'e' || *p == 'E')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return 0;
    while (IsDigit(*p)) ++p;
  }
  return *p == '\0' ? 1 : 0;
}

int ApplyOption(const OptionSpec& row, int index, int& argc, char** argv) {
  const bool hasValue = index + 1 < argc;
  const char* value = hasValue ? argv[index + 1] : nullptr;
  switch (row.kind) {
    case OptionKind::Flag:
      if (auto* field = std::get_if<int32_t*>(&row.target); field != nullptr && *field != nullptr) {
        **field = 1;
      } else if (auto* byte = std::get_if<uint8_t*>(&row.target); byte != nullptr && *byte != nullptr) {
        **byte = 1;
      } else {
        ReportTableError();
      }
      ConsumeTokens(index, 1, argc, argv);
      return 1;
    case OptionKind::Int: {
      auto* field = std::get_if<int32_t*>(&row.target);
      if (field == nullptr || *field == nullptr) break;
      std::optional<int32_t> number = hasValue && IsIntegerText(value) ? ToInt32(value) : std::nullopt;
      if (!number) {
        ConsumeTokens(index, 1, argc, argv);
        return 0;
      }
      **field = *number;
      ConsumeTokens(index, 2, argc, argv);
      return 1;
    }
    case OptionKind::Float: {
      auto* field = std::get_if<double*>(&row.target);
      if (field == nullptr || *field == nullptr) break;
      std::optional<double> number = hasValue && IsFloatText(value) ? ToDouble(value) : std::nullopt;
      if (!number) {
        ConsumeTokens(index, 1, argc, argv);
        return 0;
      }
      **field = *number;
      ConsumeTokens(index, 2, argc, argv);
      return 1;
    }
    case OptionKind::String: {
      auto* field = std::get_if<char*>(&row.target);
      if (field == nullptr || *field == nullptr || row.capacity <= 0) break;
      if (!hasValue) {
        ConsumeTokens(index, 1, argc, argv);
        return 0;
      }
      // The value is taken whatever it looks like, even "--" or another option's name.
      CopyTextCut(*field, static_cast<size_t>(row.capacity), value);
      (*field)[row.capacity - 1] = '\0';
      ConsumeTokens(index, 2, argc, argv);
      return 1;
    }
    case OptionKind::HiddenFlag:
    case OptionKind::HiddenInt:
    case OptionKind::HiddenFloat:
    case OptionKind::HiddenString:
      break;
  }
  ReportTableError();
  ConsumeTokens(index, 1, argc, argv);
  return 1;
}

}  // namespace options

int ParseOptions(const OptionSpec* table, int& argc, char** argv) {
  int result = 1;
  int i = 1;
  while (i < argc) {
    if (std::strcmp(argv[i], "--") == 0) {
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      return result;
    }
    const OptionSpec* row = options::FindOption(table, argv[i]);
    if (row == nullptr) {
      ++i;
      continue;
    }
    // The tokens behind the consumed ones have moved down to index i.
    if (options::ApplyOption(*row, i, argc, argv) == 0) result = 0;
  }
  return result;
}
