// The report: one JSON line per input that reads back as written, and the merge of every shard's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch/batch_run.h"
#include "app/batch/report_line.h"
#include "app/batch/report_summary.h"

namespace batch {
namespace {

// The output is derived from the input, a reason is set only for Failed, bytes are 100 per page,
// and listed is 3, so a summary built from these lines expects three inputs.
ReportRecord Line(const std::string& input, InputStatus status, int pages, double finished, double seconds = 1) {
  ReportRecord r;
  r.input = input;
  r.output = "/out/" + input + ".xps";
  r.status = status;
  r.pages = pages;
  r.reason = status == InputStatus::Failed ? "not an image" : "";
  r.seconds = seconds;
  r.bytes = 100 * pages;
  r.inputBytes = 1234;
  // This needs more than 53 bits, so an exact read-back shows it is kept as an integer, not as a
  // double.
  r.inputMtimeNs = 1700000000123456789LL;
  r.shard = "0/2";
  r.listed = 3;
  r.finished = finished;
  return r;
}

TEST(ReportLine, ReadsBackWhatItWroteWhateverBytesAPathHolds) {
  // The paths cover quotes, backslashes, valid UTF-8, Latin-1 bytes, control characters and a
  // truncated UTF-8 sequence. The writer must escape all of them so that the line stays single and
  // every byte reads back unchanged.
  const std::string kPaths[] = {
      "/plain/a.tif",
      "/quotes \"and\" back\\slashes/a.tif",
      "/utf-8/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.png",
      "/latin-1/\xE9t\xE9.png",           // bytes that are not UTF-8
      "/control/\t\x01\x7F.png",
      "/cut utf-8/\xE2\x82.png",          // a sequence that stops early
  };
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    ReportRecord written = Line(path, InputStatus::Failed, 0, 1700000001.5);
    // The reason carries the same bytes, so its escaping is tested too.
    written.reason = "tessaly said: " + path;
    const std::string line = FormatReportLine(written);
    ASSERT_EQ(line.back(), '\n');
    // The only newline is the final one, so no raw newline leaked out of a field.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    ReportRecord read;
    ASSERT_TRUE(ParseReportLine(line, read)) << line;
    EXPECT_EQ(read.input, written.input);
    EXPECT_EQ(read.reason, written.reason);
    EXPECT_EQ(read.status, InputStatus::Failed);
    EXPECT_EQ(read.inputMtimeNs, written.inputMtimeNs);
    EXPECT_EQ(read.inputBytes, written.inputBytes);
    EXPECT_EQ(read.shard, "0/2");
    EXPECT_DOUBLE_EQ(read.finished, 1700000001.5);
  }
}

TEST(ReportLine, RefusesALineCutShortOrNotItsOwn) {
  const std::string whole = FormatReportLine(Line("/a.tif", InputStatus::Converted, 2, 5));
  ReportRecord read;
  // Prefixes of length 0, 1, half and all but the last three bytes must each be refused.
  for (size_t cut : {size_t{0}, size_t{1}, whole.size() / 2, whole.size() - 3}) {
    EXPECT_FALSE(ParseReportLine(whole.substr(0, cut), read)) << cut;
  }
  // Well-formed JSON that lacks the record's other fields is refused as well.
  EXPECT_FALSE(ParseReportLine("{\"input\":\"/a\"}", read));
  std::string otherStatus = whole;
  // "converted" and "finished!" are both 9 characters, so the line keeps its shape and only the
  // status word becomes unknown.
  otherStatus.replace(otherStatus.find("converted"), 9, "finished!");
  EXPECT_FALSE(ParseReportLine(otherStatus, read));
}

// The latest line per input, by finished, decides its status: a skipped, b failed, c converted.
// Pages are 3 from a plus 4 from c, so a skipped input still counts its pages.
TEST(ReportSummary, CountsEachInputsLatestLineOnce) {
  const std::vector<ReportRecord> lines = {
      Line("a", InputStatus::Converted, 3, 10),
      Line("b", InputStatus::Failed, 0, 10.5),
      Line("c", InputStatus::Failed, 0, 11),
      // a rerun: a skipped, b failed again, c converted this time
      Line("a", InputStatus::Skipped, 3, 100, 0),
      Line("b", InputStatus::Failed, 0, 101),
      Line("c", InputStatus::Converted, 4, 102),
  };
  // listed comes from the records themselves: every Line carries 3.
  const ReportSummary s = SummarizeReport(lines);
  EXPECT_EQ(s.listed, 3);
  EXPECT_EQ(s.reported, 3);
  EXPECT_EQ(s.converted, 1);
  EXPECT_EQ(s.skipped, 1);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(s.pages, 7);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0].input, "b");
  EXPECT_EQ(s.failures[0].reason, "not an image");
  // One failure is enough to give exit status 1.
  EXPECT_EQ(SummaryExitStatus(s), 1);
  // Busy time is the union of [finished - seconds, finished] of the conversions that made the documents (a's
  // [9, 10], c's [101, 102]) and of b's latest failure [100, 101]; the gap between the runs is nobody's.
  EXPECT_DOUBLE_EQ(s.busySeconds, 3.0);
  EXPECT_EQ(s.convertedPages, 7);
  // Here 7 converted pages are spread over 3 busy seconds.
  EXPECT_DOUBLE_EQ(PagesPerSecond(s), 7.0 / 3.0);
  // In the text form, each failure is one line "failed: input: reason".
  EXPECT_NE(FormatSummaryText(s).find("failed: b: not an image\n"), std::string::npos) << FormatSummaryText(s);
  EXPECT_NE(FormatSummaryJson(s).find("\"failures\":[{\"input\":\"b\",\"reason\":\"not an image\"}]"),
            std::string::npos);
}

TEST(ReportSummary, OverlappingWorkersCountTheirTimeOnceAndMissingInputsFailTheReport) {
  const std::vector<ReportRecord> lines = {Line("a", InputStatus::Converted, 1, 10, 4),
                                           Line("b", InputStatus::Converted, 1, 11, 4)};
  const ReportSummary s = SummarizeReport(lines);
  EXPECT_DOUBLE_EQ(s.busySeconds, 5.0);  // [6, 10] and [7, 11]
  // Three inputs are listed, but only a and b have lines.
  EXPECT_EQ(MissingInputs(s), 1) << "c of the 3 listed has no line";
  EXPECT_EQ(SummaryExitStatus(s), 1);
  // A single converted line still gives 1, because its listed of 3 leaves two inputs with no line.
  EXPECT_EQ(SummaryExitStatus(SummarizeReport({Line("a", InputStatus::Converted, 1, 1)})), 1);
  ReportRecord only = Line("a", InputStatus::Skipped, 1, 1);
  // With one listed input whose line is skipped, nothing is missing or failed, so the status is 0:
  // skipped counts as success.
  only.listed = 1;
  EXPECT_EQ(SummaryExitStatus(SummarizeReport({only})), 0);
}

TEST(Resume, SkipsOnlyADocumentMadeFromTheInputAsItIsNow) {
  PlannedInput planned{"/in/a.tif", "/out/a.xps", true};
  // Line makes the output "/out//in/a.tif.xps", which differs from planned.output. That gives the
  // "another document path" case.
  const ReportRecord made = Line("/in/a.tif", InputStatus::Converted, 2, 10);
  ReportRecord madeHere = made;
  madeHere.output = "/out/a.xps";
  ReportRecord failed = madeHere;
  failed.status = InputStatus::Failed;
  ReportRecord skippedBefore = madeHere;
  skippedBefore.status = InputStatus::Skipped;
  // These facts match the record: the input's size and mtime, and the document's 200 bytes (100 ×
  // 2 pages).
  const FileFacts input{true, made.inputBytes, made.inputMtimeNs};
  const FileFacts document{true, made.bytes, 0};
  struct Case {
    const char* name;
    const ReportRecord* latest;
    FileFacts input, document;
    bool skip;
  };
  // Each row changes one thing from the first. A {} FileFacts leaves its leading flag false, as
  // for a file that is not there.
  const Case kCases[] = {
      {"made from it", &madeHere, input, document, true},
      {"skipped by a run that found it made", &skippedBefore, input, document, true},
      {"never reported", nullptr, input, document, false},
      {"failed last time", &failed, input, document, false},
      {"made for another document path", &made, input, document, false},
      {"input changed size", &madeHere, {true, input.bytes + 1, input.mtimeNs}, document, false},
      {"input touched", &madeHere, {true, input.bytes, input.mtimeNs + 1}, document, false},
      {"input gone", &madeHere, {}, document, false},
      {"document gone", &madeHere, input, {}, false},
      {"document replaced by another", &madeHere, input, {true, document.bytes + 7, 0}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // nullptr stands for an input with no report line.
    EXPECT_EQ(MadeFromThisInput(c.latest, planned, c.input, c.document), c.skip);
  }
}

}  // namespace
}  // namespace batch
