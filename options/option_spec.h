#pragma once
// One row of an option table and the parser and usage printer that work from the same rows. The parser
// knows nothing about any program's options: the caller builds the table, whose rows point at the caller's
// fields.
#include <cstdint>
#include <cstdio>
#include <variant>

// What an option takes and stores. A hidden kind is listed by the usage printer but never matched, so its
// token stays on the command line as a positional argument. Any other number in a row is a table error.
enum class OptionKind : int32_t {
  Flag = 0,    // no value; stores 1 in the target field's own width (int32 or one byte)
  Int = 1,     // decimal integer value, stored as int32
  Float = 2,   // decimal floating-point value, stored as double
  String = 3,  // any text, stored cut to capacity - 1 bytes (never inside a UTF-8 sequence), NUL-terminated
  HiddenFlag = 4,
  HiddenInt = 5,
  HiddenFloat = 6,
  HiddenString = 7,
};

// The field a row writes, typed so that a row whose kind does not fit its field is caught as a table error
// instead of writing the wrong width: Flag takes int32_t* or uint8_t*, Int int32_t*, Float double*, String
// char* (with capacity > 0). std::monostate only in the terminating row.
using OptionTarget = std::variant<std::monostate, int32_t*, uint8_t*, double*, char*>;

struct OptionSpec {
  const char* name;  // exactly as typed, leading dash included; null ends the table
  OptionKind kind;
  OptionTarget target;
  int32_t capacity;  // String rows: size of the target buffer in chars, terminator included; else 0
  const char* help;  // may be null; may hold line breaks
};

// Stores every recognised option of table into its field and removes the option tokens and their values
// from argv, leaving the positional arguments compacted behind argv[0] in their order; argc is updated.
// argv[0] is never examined. A token exactly "--" is removed and ends option parsing. Names match whole and
// case-sensitively; an unrecognised token (dashed or not) stays positional.
// Returns 1 when every recognised option received a valid value, 0 otherwise; parsing goes on after a bad
// value, and an option whose value is missing or invalid consumes only itself. Prints nothing, except
// "Internal error in arg table\n" on standard error for a row that is not usable (kind outside 0..3, or a
// target that does not fit the kind); such a row consumes its token and does not lower the result.
// The table must stay valid for the call.
int ParseOptions(const OptionSpec* table, int& argc, char** argv);

// Lists the table: "Usage: <programName> [options] <extraText>" and one line per row, hidden rows included,
// with the type tag and ": help" aligned in one column. extraText may be null. Writes to out, standard error
// unless told otherwise.
void PrintUsage(const char* programName, const char* extraText, const OptionSpec* table, std::FILE* out = stderr);
