#pragma once
// The steps of ParseOptions, visible for tests.
#include "options/option_spec.h"

namespace options {

// The visible row whose name equals token byte for byte, first in table order; null when none.
const OptionSpec* FindOption(const OptionSpec* table, const char* token);

// Applies row, matched at argv[index], and removes the tokens it consumes. Returns 0 when the option's value
// is missing or invalid, 1 otherwise.
int ApplyOption(const OptionSpec& row, int index, int& argc, char** argv);

// An optional single sign, then zero or more ASCII digits, then the end: "", "-", "+12" pass; " 1", "1.0",
// "0x1" fail.
int IsIntegerText(const char* text);

// An optional sign, digits, an optional "." with digits, and only after at least one digit an optional
// exponent (e or E, optional sign, at least one digit): "1", "1.", ".5", "-2.5e-3", "", "-", "." pass; "e5",
// "1e", "1.2.3", "inf" fail.
int IsFloatText(const char* text);

}  // namespace options
