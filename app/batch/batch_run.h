#pragma once
// `tessaly-batch run`: converts one shard of a list, J tessaly runs at once, skipping inputs an earlier run
// already made, and appends each input's outcome to the shard's report as it finishes.
#include <map>
#include <string>

#include "app/batch/batch_command_line.h"
#include "app/batch/document_plan.h"
#include "app/batch/report_line.h"

namespace batch {

// Size and modification time of a file; exists false when it cannot be looked at.
struct FileFacts {
  bool exists = false;
  long long bytes = 0;
  long long mtimeNs = 0;
};
FileFacts FactsOf(const std::string& path);

// Whether latest (an earlier run's last line for the input, or null) shows that the document now at
// planned.output was made from the input as it is now: the line says converted or skipped for the same
// document path, the input still has the size and modification time it had then, and the document has the
// size it had then.
bool MadeFromThisInput(const ReportRecord* latest, const PlannedInput& planned, const FileFacts& input,
                       const FileFacts& document);

// The last line of each input over every shard's report in the folder.
std::map<std::string, ReportRecord> LatestRecords(const std::string& outDir);

// Runs the command; returns the exit status (0 all converted or skipped, 1 some failed or stopped, 2 usage).
int RunShard(const BatchRequest& request);

}  // namespace batch
