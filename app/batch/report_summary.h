#pragma once
// The merged report of every shard: each input's latest line counts, whatever shard or run wrote it, so a
// rerun's "skipped" and a retried input's new outcome replace what an earlier run said.
#include <string>
#include <vector>

#include "app/batch/report_line.h"

namespace batch {

struct ReportSummary {
  long long listed = 0;      // inputs in the list, as the latest line says
  long long reported = 0;    // inputs with a line
  long long converted = 0;   // made by the run that last tried them
  long long skipped = 0;     // found already made by an earlier run
  long long failed = 0;
  long long pages = 0;       // pages in the documents of the converted and skipped inputs
  long long bytes = 0;
  // The conversions that made today's documents (a skipped input's earlier conversion included) and the
  // latest attempts of the failed inputs: the time in which one of them was running, overlaps counted once,
  // and the pages they made.
  double busySeconds = 0;
  long long convertedPages = 0;
  std::vector<ReportRecord> failures;  // in the order of their inputs' paths
};

// Folds lines (in any order) into the summary.
ReportSummary SummarizeReport(const std::vector<ReportRecord>& records);

// Pages converted per busy second; 0 when nothing was converted.
double PagesPerSecond(const ReportSummary& summary);

// Inputs of the list that no line accounts for (a shard that never ran or was stopped).
long long MissingInputs(const ReportSummary& summary);

// Exit status for the summary: 0 when every listed input has its document, else 1.
int SummaryExitStatus(const ReportSummary& summary);

// For people: totals, rate, then one "<input>: <reason>" line per failure.
std::string FormatSummaryText(const ReportSummary& summary);
// For scripts: one JSON object and a newline.
std::string FormatSummaryJson(const ReportSummary& summary);

// Reads every OUTDIR/.tessaly-batch/report-*.jsonl. Lines that do not parse (one cut short by a killed
// writer) are passed over. found is false when the folder holds no report file.
std::vector<ReportRecord> ReadReports(const std::string& outDir, bool& found);

// OUTDIR/.tessaly-batch
std::string BatchFolder(const std::string& outDir);

}  // namespace batch
