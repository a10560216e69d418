#pragma once
// One line of a shard's report, OUTDIR/.tessaly-batch/report-<shard>.jsonl: a JSON object for one input,
// appended when the input is finished. Paths are file names as Linux has them, any bytes: valid UTF-8 is
// written as it is, and a byte that is not part of a UTF-8 sequence as \u0080..\u00ff, which this reader
// turns back into that byte, so a path read back is the path written.
#include <string>

namespace batch {

enum class InputStatus { Converted, Failed, Skipped };

struct ReportRecord {
  std::string input;   // absolute path of the input
  std::string output;  // absolute path of its document
  InputStatus status = InputStatus::Failed;
  int pages = 0;          // pages in the document (for a skipped input: in the document found)
  std::string reason;     // failed: what tessaly said about the input, else empty
  double seconds = 0;     // time spent on the input
  long long bytes = 0;    // size of the document
  long long inputBytes = 0;     // size of the input when it was converted
  long long inputMtimeNs = 0;   // modification time of the input then, nanoseconds since 1970
  std::string shard;            // "I/N"
  long long listed = 0;         // inputs in the whole list, so the merged report sees missing shards
  double finished = 0;          // when the input was finished, seconds since 1970
};

const char* StatusName(InputStatus status);  // "converted", "failed", "skipped"

// The record as one JSON line, '\n' included.
std::string FormatReportLine(const ReportRecord& record);

// Reads a line written by FormatReportLine; false for anything else (such as a line cut short when its
// writer was killed), and record is then unspecified.
bool ParseReportLine(const std::string& line, ReportRecord& record);

// text as a JSON string, quotes included, with the byte rule above.
std::string JsonString(const std::string& text);

}  // namespace batch
