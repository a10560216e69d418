#pragma once
// One tessaly process converting a few inputs of one folder, watched while it runs. Its inputs go to it in a
// list file, so no name is ever read as an option, a pattern or a list of its own; its arguments go to it as
// a vector (posix_spawn), through no shell. Its standard error is read as it comes for the lines that name
// an input; its standard output is not used.
//
// tessaly converts the inputs in list order and renames each document into place only when it is whole, so
// a document that appears means its input is done, and every input before it without one has failed.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/batch/document_plan.h"
#include "app/batch/report_line.h"

namespace batch {

struct TessalyLaunch {
  std::string program;                   // absolute path of tessaly
  std::vector<std::string> options;      // the user's tessaly options, given before the files
  std::vector<std::string> environment;  // "NAME=value" for the child, TESSALY_HOME among them
  std::string scratchFolder;             // where the list files go (local, removed by the caller)
};

// An input finished: status, pages, reason, seconds and bytes filled in; the caller adds the rest.
using InputFinished = std::function<void(const PlannedInput&, ReportRecord)>;

struct ChildOutcome {
  // Inputs that were never reached because tessaly died of a signal while on an earlier one; each should be
  // tried again in a run of its own so that the one at fault cannot take others down with it.
  std::vector<const PlannedInput*> notReached;
  bool stopped = false;  // stop was raised: the child was told to stop; unfinished inputs are not reported
};

// Converts inputs (all with the same output folder; several only when each is namedAsTessalyDoes) and calls
// finished for each as soon as its outcome is known. listName names the list file in scratchFolder. When
// stop becomes true the child gets SIGTERM and what it finished until then is still reported.
ChildOutcome RunTessalyOn(const TessalyLaunch& launch, const std::vector<const PlannedInput*>& inputs,
                          const std::string& listName, const std::atomic<bool>& stop,
                          const InputFinished& finished);

// The reason tessaly gave for input in its standard error ("<program>: <subject>: <what happened>" lines):
// the rest of the line that names the input; else "<output>: <rest>" of the line that names its document;
// else the first line that names no input or document of the run, without its "<program>: " head; else "".
std::string ReasonFor(const std::string& errorText, const PlannedInput& input,
                      const std::vector<const PlannedInput*>& runInputs);

}  // namespace batch
