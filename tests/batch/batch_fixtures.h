#pragma once
// Input sets for whole runs of tessaly-batch: small images of several formats in a few folders (the same
// names in each, so documents only stay apart by their folders), with some broken files among them.
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace batchtest {

struct InputSet {
  std::string listPath;             // one input a line, in a shuffled-looking but fixed order
  std::vector<std::string> good;    // absolute paths
  std::vector<std::string> broken;  // absolute paths; each gives tessaly's own error line
  std::map<std::string, std::string> formatOf;  // input -> "png", "tiff", ...
};

// count inputs under root/in (folders a, b, c ...), brokenCount of them broken, spread through the list.
InputSet MakeInputSet(const std::string& root, int count, int brokenCount);

// Path of the built tessaly-batch.
std::string BatchBinary();

// Runs tessaly-batch with args; extraEnv for the child only.
testsupport::ProcessResult RunBatch(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& extraEnv = {});

// The document tessaly-batch plans for an input under root/in, in outDir.
std::string DocumentFor(const std::string& root, const std::string& input, const std::string& outDir);

// Every line of every report in outDir, as read back.
struct ReportLines {
  std::map<std::string, int> linesPerInput;
  std::map<std::string, std::string> lastStatus;
  std::map<std::string, std::string> lastReason;
};
ReportLines ReadReportLines(const std::string& outDir);

// inode and modification time of a file, "" when it is not there: a document made again differs.
std::string FileStamp(const std::string& path);

}  // namespace batchtest
