/*
 * Merges the report lines of every shard into totals and formats them for people or scripts.
 * ReadReports gathers the lines that parse from the report files, in sorted file-name order.
 * SummarizeReport keeps each input's newest line by finished time, plus its newest conversion. It
 * counts outcomes and measures busy time as the union of the counted conversion intervals. The
 * formatters and SummaryExitStatus only read the finished ReportSummary.
 */
#include "app/batch/report_summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace batch {

namespace fs = std::filesystem;

std::string BatchFolder(const std::string& outDir) { return (fs::path(outDir) / ".tessaly-batch").string(); }

ReportSummary SummarizeReport(const std::vector<ReportRecord>& records) {
  ReportSummary summary;
  // Per input: its latest line, and the latest line that says it was converted (the run that made the
  // document a later "skipped" found).
  std::map<std::string, const ReportRecord*> latest, latestConversion;
  const ReportRecord* newest = nullptr;
  for (const ReportRecord& record : records) {
    // Holds pointers into records; on equal finished times the line met later wins.
    const ReportRecord*& slot = latest[record.input];
    if (slot == nullptr || record.finished >= slot->finished) slot = &record;
    if (record.status == InputStatus::Converted) {
      const ReportRecord*& made = latestConversion[record.input];
      if (made == nullptr || record.finished >= made->finished) made = &record;
    }
    if (newest == nullptr || record.finished >= newest->finished) newest = &record;
  }
  // listed is taken from the newest line of all, so the latest run's list length counts.
  if (newest != nullptr) summary.listed = newest->listed;
  std::vector<std::pair<double, double>> busy;  // [start, end] of each conversion that counts
  // A line's interval is [finished - seconds, finished].
  const auto busyWith = [&](const ReportRecord& record) {
    busy.emplace_back(record.finished - record.seconds, record.finished);
  };
  for (const auto& [input, record] : latest) {
    ++summary.reported;
    switch (record->status) {
      case InputStatus::Converted: ++summary.converted; break;
      case InputStatus::Skipped: ++summary.skipped; break;
      case InputStatus::Failed:
        ++summary.failed;
        summary.failures.push_back(*record);
        busyWith(*record);
        break;
    }
    // Failed inputs add no pages or bytes. For a converted input, latestConversion is normally its
    // own latest line, while for a skipped one it is the earlier conversion that made the
    // document. A skipped input with no conversion line adds pages but no busy time.
    if (record->status == InputStatus::Failed) continue;
    summary.pages += record->pages;
    summary.bytes += record->bytes;
    const auto made = latestConversion.find(input);
    if (made != latestConversion.end()) {
      summary.convertedPages += made->second->pages;
      busyWith(*made->second);
    }
  }
  // The union of the intervals: workers overlap, and the gap between a run and its rerun is no one's time.
  std::sort(busy.begin(), busy.end());
  // Below any real start, so the first interval counts whole.
  double coveredUntil = -1e300;
  for (const auto& [start, end] : busy) {
    if (end <= coveredUntil) continue;
    summary.busySeconds += end - std::max(start, coveredUntil);
    coveredUntil = end;
  }
  return summary;
}

double PagesPerSecond(const ReportSummary& summary) {
  return summary.busySeconds > 0 ? static_cast<double>(summary.convertedPages) / summary.busySeconds : 0.0;
}

long long MissingInputs(const ReportSummary& summary) {
  // Clamped at zero, because lines of inputs the latest list no longer holds can push reported
  // above listed.
  return std::max(0LL, summary.listed - summary.reported);
}

int SummaryExitStatus(const ReportSummary& summary) {
  return summary.failed == 0 && MissingInputs(summary) == 0 ? 0 : 1;
}

std::string FormatSummaryText(const ReportSummary& s) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "inputs:    %lld listed, %lld reported\n"
                "converted: %lld\n"
                "skipped:   %lld (made by an earlier run)\n"
                "failed:    %lld\n"
                "documents: %lld pages, %lld bytes\n"
                "rate:      %.1f pages/s (%lld pages converted in %.1f s)\n",
                s.listed, s.reported, s.converted, s.skipped, s.failed, s.pages, s.bytes, PagesPerSecond(s),
                s.convertedPages, s.busySeconds);
  std::string out = text;
  if (MissingInputs(s) > 0) {
    out += "missing:   " + std::to_string(MissingInputs(s)) +
           " inputs have no line yet (a shard did not run or was stopped; run it again)\n";
  }
  // Failures come in byte order of their input paths, because latest is a std::map; each line is
  // appended to a std::string, so its length has no fixed limit.
  for (const ReportRecord& failure : s.failures) out += "failed: " + failure.input + ": " + failure.reason + "\n";
  return out;
}

std::string FormatSummaryJson(const ReportSummary& s) {
  char numbers[512];
  std::snprintf(numbers, sizeof numbers,
                "{\"listed\":%lld,\"reported\":%lld,\"missing\":%lld,\"converted\":%lld,\"skipped\":%lld,"
                "\"failed\":%lld,\"pages\":%lld,\"bytes\":%lld,\"convertedPages\":%lld,\"seconds\":%.3f,"
                "\"pagesPerSecond\":%.3f,\"failures\":[",
                s.listed, s.reported, MissingInputs(s), s.converted, s.skipped, s.failed, s.pages, s.bytes,
                s.convertedPages, s.busySeconds, PagesPerSecond(s));
  std::string out = numbers;
  for (size_t i = 0; i < s.failures.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"input\":" + JsonString(s.failures[i].input) + ",\"reason\":" + JsonString(s.failures[i].reason) + "}";
  }
  return out + "]}\n";
}

std::vector<ReportRecord> ReadReports(const std::string& outDir, bool& found) {
  found = false;
  std::vector<ReportRecord> records;
  std::error_code error;
  std::vector<fs::path> files;
  // The error_code form yields no entries for a missing folder instead of throwing, and found then
  // stays false.
  for (const fs::directory_entry& entry : fs::directory_iterator(BatchFolder(outDir), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("report-", 0) == 0 && entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  // Sorted so records arrive in a fixed order, which SummarizeReport's tie-breaking on equal
  // finished times relies on.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // found means at least one report file opened, even if none of its lines parse.
    found = true;
    ReportRecord record;
    // record is reused across lines: a successful parse sets every field, and a failed one is not
    // kept.
    for (std::string line; std::getline(in, line);) {
      if (ParseReportLine(line, record)) records.push_back(record);
    }
  }
  return records;
}

}  // namespace batch
