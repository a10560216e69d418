// Whole runs of tessaly-batch over generated inputs: documents where the plan puts them, broken inputs in the
// report with tessaly's reasons, reruns that redo only what is missing, shards that cover the list once.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/batch/batch_fixtures.h"
#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace batchtest {
namespace {

namespace fs = std::filesystem;

// Each test owns one temporary folder holding its inputs, output, state and TMPDIR, so runs never
// see each other's files. Counts cuts at the last ", ", turning "... 0 failed, 8 pages\n" into
// "... 0 failed".
class BatchRun : public testing::Test {
 protected:
  // Runs tessaly-batch with its state home and scratch space inside the test's folder.
  testsupport::ProcessResult Batch(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // --state goes straight after the command word, relying on options being accepted before
    // operands; only run is given it.
    if (!args.empty() && args[0] == "run") args.insert(args.begin() + 1, {"--state", dir_.File("state")});
    env.emplace("TMPDIR", dir_.path());
    return RunBatch(args, env);
  }
  std::string Out() const { return dir_.File("out"); }
  // The pages of the set's good inputs: two for a TIFF, one for the others.
  static int Pages(const InputSet& set) {
    int pages = 0;
    for (const std::string& input : set.good) pages += set.formatOf.at(input) == "tiff" ? 2 : 1;
    return pages;
  }
  // The summary line a run prints, without its page count.
  static std::string Counts(const std::string& out) { return out.substr(0, out.rfind(", ")); }

  testsupport::TempDir dir_;
};

TEST_F(BatchRun, ReportsEveryBrokenInputWithTessalysReasonAndARerunRetriesOnlyThose) {
  // 40 inputs with 5 broken, one of each broken kind. The run must convert the 35 good ones, fail
  // the other five, and exit 1 because something failed.
  const InputSet set = MakeInputSet(dir_.path(), 40, 5);
  ASSERT_EQ(set.broken.size(), 5u);

  const testsupport::ProcessResult first = Batch({"run", set.listPath, Out(), "--jobs", "2"});
  EXPECT_EQ(first.exitCode, 1) << first.err;
  const std::string pages = std::to_string(Pages(set)) + " pages\n";
  EXPECT_EQ(first.out, "shard 0/1: 40 inputs: 35 converted, 0 skipped, 5 failed, " + pages);
  // Every good document's stamp is kept so the rerun can be shown to leave it untouched.
  std::map<std::string, std::string> stamps;
  for (const std::string& input : set.good) {
    const std::string document = DocumentFor(dir_.path(), input, Out());
    stamps[input] = FileStamp(document);
    EXPECT_NE(stamps[input], "") << input << " has no document " << document;
  }
  // The first five good inputs are list positions 0, 1, 2, 3 and 5, because 4 is broken. That
  // gives png, tiff, jpeg, bmp and png again.
  for (const std::string& input : {set.good[0], set.good[1], set.good[2], set.good[3], set.good[4]}) {
    EXPECT_TRUE(testsupport::CheckXps(DocumentFor(dir_.path(), input, Out()))) << input;
  }
  const ReportLines lines = ReadReportLines(Out());
  // Every listed input, good or broken, has at least one report line after the first run.
  EXPECT_EQ(lines.linesPerInput.size(), 40u);
  for (const std::string& input : set.broken) {
    SCOPED_TRACE(input);
    EXPECT_EQ(lines.lastStatus.at(input), "failed");
    // tessaly's own words about the file, never a made-up one, and told on standard error as it happened.
    EXPECT_NE(lines.lastReason.at(input), "");
    EXPECT_EQ(lines.lastReason.at(input).find("tessaly made no document"), std::string::npos);
    EXPECT_NE(first.err.find("tessaly-batch: " + input + ": " + lines.lastReason.at(input) + "\n"),
              std::string::npos)
        << first.err;
    EXPECT_FALSE(fs::exists(DocumentFor(dir_.path(), input, Out())));
  }

  const testsupport::ProcessResult report = Batch({"report", Out()});
  EXPECT_EQ(report.exitCode, 1);
  for (const std::string& input : set.broken) {
    EXPECT_NE(report.out.find("failed: " + input + ": " + lines.lastReason.at(input) + "\n"), std::string::npos)
        << report.out;
  }

  // The rerun skips each good input and retries only the failed ones. Each broken input gains a
  // second report line, while the good documents keep their stamps.
  const testsupport::ProcessResult again = Batch({"run", set.listPath, Out(), "--jobs", "2"});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_EQ(again.out, "shard 0/1: 40 inputs: 0 converted, 35 skipped, 5 failed, " + pages);
  for (const std::string& input : set.good) EXPECT_EQ(FileStamp(DocumentFor(dir_.path(), input, Out())), stamps[input]);
  const ReportLines after = ReadReportLines(Out());
  for (const std::string& input : set.broken) EXPECT_EQ(after.linesPerInput.at(input), 2) << "tried again";

  const testsupport::ProcessResult json = Batch({"report", Out(), "--json"});
  EXPECT_EQ(json.exitCode, 1);
  // The JSON summary follows the latest run, so the 35 good inputs count as skipped, not
  // converted.
  EXPECT_NE(json.out.find("\"listed\":40,\"reported\":40,\"missing\":0,\"converted\":0,\"skipped\":35,\"failed\":5"),
            std::string::npos)
      << json.out;
}

TEST_F(BatchRun, AnInputChangedSinceItsDocumentWasMadeIsConvertedAgain) {
  const InputSet set = MakeInputSet(dir_.path(), 6, 0);
  // Six inputs and none broken, so the first run must exit 0.
  ASSERT_EQ(Batch({"run", set.listPath, Out()}).exitCode, 0);
  const std::string changed = set.good[0];
  const std::string before = FileStamp(DocumentFor(dir_.path(), changed, Out()));
  // set.good[0] is the PNG at list position 0, and rewriting it changes its size and content. The
  // rerun converts it alone, and the page total stays the same because it is still one page.
  ASSERT_TRUE(e2e::WritePng(changed, 30, 10, {9, 9, 9}, 96));
  const testsupport::ProcessResult rerun = Batch({"run", set.listPath, Out()});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(rerun.out, "shard 0/1: 6 inputs: 1 converted, 5 skipped, 0 failed, " + std::to_string(Pages(set)) +
                           " pages\n");
  EXPECT_NE(FileStamp(DocumentFor(dir_.path(), changed, Out())), before);
}

TEST_F(BatchRun, ShardsCoverTheListOnceAndTheMergedReportAccountsForEveryInput) {
  // Fourteen inputs, broken ones at positions 3 and 10. The expected results require shards 0 and
  // 1 to hold five inputs each and shard 2 four, with no broken input in shard 2, so only that
  // shard exits 0.
  const InputSet set = MakeInputSet(dir_.path(), 14, 2);
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    const testsupport::ProcessResult run = Batch({"run", set.listPath, Out(), "--shard", shard, "--jobs", "1"});
    EXPECT_EQ(run.exitCode, std::string(shard) == "2/3" ? 0 : 1) << shard << run.err;
  }
  // Shards of a Kubernetes Indexed Job and of a Slurm array find theirs in the environment: the same split.
  const ReportLines lines = ReadReportLines(Out());
  EXPECT_EQ(lines.linesPerInput.size(), 14u);
  // After the three runs each input has exactly one report line, so no input fell into two shards
  // and none was left out.
  for (const auto& [input, count] : lines.linesPerInput) EXPECT_EQ(count, 1) << input;
  for (int shard = 0; shard < 3; ++shard) {
    // Each shard writes its own report file, named by its index.
    EXPECT_TRUE(fs::exists(Out() + "/.tessaly-batch/report-" + std::to_string(shard) + ".jsonl"));
  }
  // --shards supplies the count and JOB_COMPLETION_INDEX the index. Shard 1 was fully run before,
  // so its four good inputs are skipped and its broken one fails again.
  const testsupport::ProcessResult indexed =
      Batch({"run", set.listPath, Out(), "--shards", "3"}, {{"JOB_COMPLETION_INDEX", "1"}});
  EXPECT_EQ(Counts(indexed.out), "shard 1/3: 5 inputs: 0 converted, 4 skipped, 1 failed") << indexed.err;
  // The Slurm variables describe task 2 of three tasks numbered from 0, which must come out as
  // shard 2/3.
  const testsupport::ProcessResult slurm = Batch(
      {"run", set.listPath, Out()},
      {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "3"}});
  EXPECT_EQ(Counts(slurm.out), "shard 2/3: 4 inputs: 0 converted, 4 skipped, 0 failed") << slurm.err;
}

TEST_F(BatchRun, KeepsSameNamesApartAndHandsTessalyOptionsOn) {
  const std::string in = dir_.File("in");
  fs::create_directories(in + "/a");
  fs::create_directories(in + "/b");
  ASSERT_TRUE(e2e::WritePng(in + "/a/x.png", 20, 20, {255, 0, 0}, 96));
  ASSERT_TRUE(e2e::WritePng(in + "/b/x.png", 20, 20, {0, 255, 0}, 96));
  // x.png and x.tif in b share the stem x, so neither can take b/x.xps. x.bmp.png has the stem
  // x.bmp, so b/x.bmp.xps is expected as well.
  ASSERT_TRUE(e2e::WritePng(in + "/b/x.bmp.png", 20, 20, {0, 0, 255}, 96));
  ASSERT_TRUE(e2e::WriteTiff(in + "/b/x.tif", 20, 20, {{0, 0, 255}}, 96));
  ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("list.txt"),
                                          in + "/a/x.png\n" + in + "/b/x.png\n" + in + "/b/x.tif\n" + in + "/b/x.bmp.png\n"));
  // Words after -- reach tessaly, so every document's first page must be A4 wide, 210 mm to within
  // 1.
  const testsupport::ProcessResult run = Batch({"run", dir_.File("list.txt"), Out(), "--", "-paper", "a4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* document : {"a/x.xps", "b/x.png.xps", "b/x.tif.xps", "b/x.bmp.xps"}) {
    SCOPED_TRACE(document);
    const std::string path = Out() + "/" + document;
    ASSERT_TRUE(testsupport::CheckXps(path));
    EXPECT_NEAR(e2e::PageSizeOf(path, 1).width, e2e::FromMm(210), 1.0) << "-paper a4 reached tessaly";
  }
  // The centre of b/x.png.xps must show the green of b/x.png, not the blue of b/x.tif, proving the
  // two clashing documents were not swapped.
  e2e::ForBothReaders(Out() + "/b/x.png.xps", 1, 24, [](const testsupport::RenderedPage& page) {
    EXPECT_TRUE(testsupport::Near(page.At(page.width / 2, page.height / 2), testsupport::Rgb(0, 255, 0), 8));
  });
}

// A stand-in for tessaly beside a copy of tessaly-batch: it "converts" by copying each listed file to its
// document, the way tessaly names it, and dies of SIGSEGV when the list names a file called crash.png.
constexpr char kCrashingTessaly[] = R"(#!/bin/sh
while [ "$1" != "--" ]; do shift; done
list=$2 out=$3
grep -q /crash.png "$list" && kill -SEGV $$
while read -r input; do
  name=${input##*/}
  case $out in *'*'*) cp "$input" "${out%/*}/${name%.*}.xps" ;; *) cp "$input" "$out" ;; esac
done < "$list"
)";

TEST_F(BatchRun, ATessalyThatCrashesCostsOnlyTheInputItCrashedOn) {
  const std::string bin = dir_.File("bin");
  fs::create_directories(bin);
  // tessaly-batch is copied into bin so the script named tessaly sits beside it. owner_all makes
  // that script executable.
  fs::copy_file(BatchBinary(), bin + "/tessaly-batch");
  ASSERT_TRUE(testsupport::WriteWholeFile(bin + "/tessaly", kCrashingTessaly));
  fs::permissions(bin + "/tessaly", fs::perms::owner_all);
  std::string list;
  for (const char* name : {"a.png", "crash.png", "b.png", "c.png"}) {
    ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File(name), name));
    list += dir_.File(name) + "\n";
  }
  ASSERT_TRUE(testsupport::WriteWholeFile(dir_.File("list.txt"), list));
  // Runs the copy in bin directly instead of through Batch, adding the same --state and TMPDIR
  // that Batch would.
  const testsupport::ProcessResult run = testsupport::RunProcess(
      {bin + "/tessaly-batch", "run", dir_.File("list.txt"), Out(), "--jobs", "1", "--state", dir_.File("state")},
      {{"TMPDIR", dir_.path()}});
  EXPECT_EQ(run.exitCode, 1);
  // The script dies on any list naming crash.png, so a, b and c can only get documents if they
  // reached it in lists without that file. Three converted and a single failure show the crash
  // cost one input.
  EXPECT_EQ(Counts(run.out), "shard 0/1: 4 inputs: 3 converted, 0 skipped, 1 failed");
  // Standard error must hold only this line, giving the signal number and its description.
  EXPECT_EQ(run.err, "tessaly-batch: " + dir_.File("crash.png") +
                         ": tessaly ended by signal 11 (Segmentation fault) on this input\n");
  for (const char* name : {"a.xps", "b.xps", "c.xps"}) EXPECT_TRUE(fs::exists(Out() + "/" + name)) << name;
}

TEST_F(BatchRun, RefusesWhatItCannotDoWithExitStatus2) {
  const InputSet set = MakeInputSet(dir_.path(), 3, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;
  };
  // Each refusal must exit 2, print nothing on standard output and explain itself on standard
  // error. An indexed job is refused when JOB_COMPLETION_INDEX comes without a --shards count.
  const Case kCases[] = {
      {"unreadable list", {"run", dir_.File("nothing.txt"), Out()}, {}, "nothing.txt: cannot read the list"},
      {"indexed job without a count", {"run", set.listPath, Out()}, {{"JOB_COMPLETION_INDEX", "0"}}, "shard: "},
      {"bad tessaly option", {"run", set.listPath, Out(), "--", "-paper"}, {}, "-paper: "},
      {"no report yet", {"report", dir_.File("nowhere")}, {}, "holds no report"},
      {"no command", {}, {}, "a command is missing"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testsupport::ProcessResult r = Batch(c.args, c.env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // None of these runs may create the output folder, not even the one whose list could not be
  // read.
  EXPECT_FALSE(fs::exists(Out())) << "a refused run writes nothing";
}

}  // namespace
}  // namespace batchtest
