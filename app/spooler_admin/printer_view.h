#pragma once
// How printers and papers are shown: as text for people and as JSON for scripts.
#include <optional>
#include <string>

#include "app/spooler_admin/json_writer.h"
#include "app/spooler_admin/spooler_queries.h"

namespace spooler_admin {

// "A4, 210 x 297 mm" (", landscape" when turned); "none that can be resolved" without a paper.
std::string PaperText(const std::optional<PaperFacts>& paper);
// "none", "6.35 mm all round", or each side.
std::string MarginsText(const RECT& marginsMicrons);
// The printer's block of lines in the printers listing.
std::string PrinterText(const PrinterFacts& printer);

// {"name", "widthMm", "lengthMm", "orientation"}, or null without a paper.
void PaperJson(JsonWriter& json, const std::optional<PaperFacts>& paper);
// One printer of the printers listing.
void PrinterJson(JsonWriter& json, const PrinterFacts& printer);

}  // namespace spooler_admin
