/*
 * Entry point of tessaly-batch: RunBatch parses the line, prints a refusal with the usage text and
 * status 2, or dispatches to help, version, run, report or slurm, whose return becomes the exit
 * status.
 */
#include "app/batch/batch_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/batch_command_line.h"
#include "app/batch/batch_run.h"
#include "app/batch/report_summary.h"
#include "app/batch/slurm_submit.h"
#include "app/help_text.h"

namespace batch {

namespace {

int Report(const BatchRequest& request) {
  bool found = false;
  // found false means ReadReports saw no report for OUTDIR; that ends as a usage error, status 2,
  // rather than as an empty summary.
  const ReportSummary summary = SummarizeReport(ReadReports(request.outDir, found));
  if (!found) {
    std::fprintf(stderr, "tessaly-batch: %s: holds no report (.tessaly-batch/report-*.jsonl)\n",
                 request.outDir.c_str());
    return 2;
  }
  const std::string text = request.json ? FormatSummaryJson(summary) : FormatSummaryText(summary);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return SummaryExitStatus(summary);
}

}  // namespace

int RunBatch(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const ParsedBatchLine parsed = ParseBatchLine(args);
  if (!parsed.problem.empty()) {
    std::fprintf(stderr, "tessaly-batch: %s: %s\n", parsed.subject.c_str(), parsed.problem.c_str());
    std::fprintf(stderr, "%s", BatchUsage());
    return 2;
  }
  const BatchRequest& request = parsed.request;
  switch (request.command) {
    case BatchCommand::Help: std::fputs(BatchUsage(), stdout); return 0;
    case BatchCommand::Version: std::printf("tessaly-batch: %s", app::kVersionLine); return 0;
    case BatchCommand::Run: return RunShard(request);
    case BatchCommand::Report: return Report(request);
    case BatchCommand::Slurm: return SubmitSlurmArray(request);
  }
  // Reached only when command holds a value outside the enumeration, since every case above
  // returns.
  return 2;
}

}  // namespace batch
