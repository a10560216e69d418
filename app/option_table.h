#pragma once
// The program's option table: 23 rows in usage order, pointing into one RunSettings, then the end row.
#include <array>

#include "app/run_settings.h"
#include "options/option_spec.h"

namespace app {

constexpr int kOptionCount = 23;
using OptionTable = std::array<OptionSpec, kOptionCount + 1>;

// The rows write into settings, which must outlive every use of the table.
OptionTable MakeOptionTable(RunSettings& settings);

}  // namespace app
