// Where each input's document goes, and which inputs a shard takes: the same for every worker, whatever its
// shard, so N workers cover the list once and never write the same document.
#include "app/batch/document_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace batch {
namespace {

// Each line is one path: the carriage return before a newline is removed, empty and
// whitespace-only lines are dropped, spaces inside a path are kept ("b c.png"), and a last line
// with no newline still counts.
TEST(InputList, OnePathALineWithBlankLinesAndCarriageReturnsDropped) {
  EXPECT_EQ(SplitInputList("a.tif\r\n\n  \nb c.png\nlast.jpg").paths,
            (std::vector<std::string>{"a.tif", "b c.png", "last.jpg"}));
  // A list of only newlines gives no paths at all, not one empty path.
  EXPECT_TRUE(SplitInputList("\n\n").paths.empty());
}

// One table row: outputs and listRun run parallel to the plan, which has one entry per distinct
// input once duplicates are dropped.
struct PlanCase {
  const char* name;
  std::vector<std::string> inputs;   // as listed, relative to /work
  std::vector<std::string> outputs;  // expected, one per distinct input
  std::vector<bool> listRun;         // expected namedAsTessalyDoes
};

TEST(DocumentPlan, MirrorsFoldersBelowTheCommonFolderAndKeepsNamesApart) {
  // Relative inputs resolve under /work, and outputs mirror the path below the inputs' common
  // folder. For example, in/a/x.tif and in/b/x.tif share /work/in, so they become a/x.xps and
  // b/x.xps. When stripping extensions would make two names meet (x.tif and x.jpg both giving x),
  // those inputs keep their whole names and are flagged false. A name that still meets another
  // gets a numbered form.
  const PlanCase kCases[] = {
      {"one file", {"scan.tif"}, {"/out/scan.xps"}, {true}},
      {"same name in two folders",
       {"in/a/x.tif", "in/b/x.tif"},
       {"/out/a/x.xps", "/out/b/x.xps"},
       {true, true}},
      {"absolute and deeper paths",
       {"/data/scans/2024/p1.jpg", "/data/scans/p2.jpg", "/data/scans/2024/jan/p3.png"},
       {"/out/2024/p1.xps", "/out/p2.xps", "/out/2024/jan/p3.xps"},
       {true, true, true}},
      {"two formats of one name keep their whole names",
       {"d/x.tif", "d/x.jpg", "d/y.png"},
       {"/out/x.tif.xps", "/out/x.jpg.xps", "/out/y.xps"},
       {false, false, true}},
      {"a whole name meeting another's own name",
       {"d/x.tif", "d/x.png", "d/x.tif.tif"},
       {"/out/x.tif.xps", "/out/x.png.xps", "/out/x.tif.tif.3.xps"},
       {false, false, false}},
      {"last dot only", {"d/a.b.tif"}, {"/out/a.b.xps"}, {true}},
      {"no extension", {"d/README"}, {"/out/README.xps"}, {true}},
      {"nothing before the dot", {"d/.tif"}, {"/out/.tif.xps"}, {false}},
      {"a star in the name", {"d/x*.tif"}, {"/out/x*.xps"}, {false}},
      {"duplicates and dot segments dropped", {"d/a.tif", "./d/../d/a.tif", "d/b.tif"}, {"/out/a.xps", "/out/b.xps"},
       {true, true}},
  };
  for (const PlanCase& c : kCases) {
    // Labels any failure below with the case name.
    SCOPED_TRACE(c.name);
    const std::vector<PlannedInput> plan = PlanDocuments(c.inputs, "/work", "/out");
    // ASSERT rather than EXPECT, so the indexing in the loop below never runs past the plan when
    // its size is wrong.
    ASSERT_EQ(plan.size(), c.outputs.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      // Streams the input path, so a mismatch shows which entry it was.
      EXPECT_EQ(plan[i].output, c.outputs[i]) << plan[i].input;
      EXPECT_EQ(plan[i].namedAsTessalyDoes, c.listRun[i]) << plan[i].input;
    }
  }
  // A relative OUTDIR is resolved against the working folder, just as the inputs are.
  EXPECT_EQ(PlanDocuments({"a.tif"}, "/work", "out")[0].output, "/work/out/a.xps") << "OUTDIR from the working folder";
}

TEST(GroupIntoRuns, PutsSmallInputsOfOneFolderTogetherAndLeavesEachWorkerSeveralRuns) {
  // Every entry shares one input path and differs only in its output folder and flag, so grouping
  // can depend only on those and on the byte sizes.
  const auto planned = [](const char* output, bool named) { return PlannedInput{"/in/x", output, named}; };
  std::vector<PlannedInput> inputs;
  // Inputs 0 to 29 write into /out/a and inputs 30 to 39 into /out/b.
  for (int i = 0; i < 40; ++i) inputs.push_back(planned(i < 30 ? "/out/a/p.xps" : "/out/b/p.xps", true));
  inputs[5].namedAsTessalyDoes = false;
  std::vector<const PlannedInput*> todo;
  for (const PlannedInput& input : inputs) todo.push_back(&input);
  const auto sizes = [](const std::vector<std::vector<const PlannedInput*>>& runs) {
    std::vector<size_t> counts;
    for (const auto& run : runs) counts.push_back(run.size());
    return counts;
  };
  // With 1000 bytes each and one worker, the expected runs are 0–4 (5), then 5 alone (flagged
  // false), then the remaining 24 a inputs as 5, 5, 5, 5, 4, then b's 10 as 5, 5. That gives 40
  // inputs in 9 runs.
  const std::vector<long long> small(40, 1000);
  // 40 inputs for one worker: 5 a run; the input not named as tessaly does runs alone; folder b starts anew.
  EXPECT_EQ(sizes(GroupIntoRuns(todo, small, 1)), (std::vector<size_t>{5, 1, 5, 5, 5, 5, 4, 5, 5}));
  // For 4 workers: one a run, so all of them stay busy to the end.
  EXPECT_EQ(GroupIntoRuns(todo, small, 4).size(), 40u);
  // Big inputs go alone.
  std::vector<long long> big(40, kMostBytesPerRun / 2 + 1);
  // Any two of these sizes together exceed kMostBytesPerRun, so no run can hold more than one.
  EXPECT_EQ(GroupIntoRuns(todo, big, 1).size(), 40u);
}

TEST(CommonFolder, IsTheDeepestFolderOfEveryInput) {
  // /a/b/d/e.tif lies deeper, so the folder shared by both is /a/b.
  EXPECT_EQ(CommonFolder({"/a/b/c.tif", "/a/b/d/e.tif"}), "/a/b");
  // bc and b share only a character prefix, not a folder, so only /a is shared.
  EXPECT_EQ(CommonFolder({"/a/bc/x.tif", "/a/b/x.tif"}), "/a") << "whole folder names, not a common prefix";
  // When only the root is shared, the result is "/" and not an empty string.
  EXPECT_EQ(CommonFolder({"/x.tif", "/a/y.tif"}), "/");
}

TEST(ShardEntries, NWorkersCoverTheListExactlyOnce) {
  // The sizes include zero, and a count of 250 exceeds every size, so some shards get nothing.
  for (size_t size : {0u, 1u, 7u, 200u}) {
    for (int count : {1, 3, 4, 250}) {
      SCOPED_TRACE(std::to_string(size) + " inputs, " + std::to_string(count) + " shards");
      // A multiset, so an index handed out by two shards shows up as a count of 2.
      std::multiset<size_t> covered;
      for (int index = 0; index < count; ++index) {
        for (size_t k : ShardEntries(size, index, count)) {
          // Each shard takes the indices congruent to its own index modulo the count, i.e.
          // round-robin.
          EXPECT_EQ(k % static_cast<size_t>(count), static_cast<size_t>(index));
          covered.insert(k);
        }
      }
      // Together with the per-index count below, this proves no index is missing or repeated.
      ASSERT_EQ(covered.size(), size);
      for (size_t k = 0; k < size; ++k) EXPECT_EQ(covered.count(k), 1u);
    }
  }
}

}  // namespace
}  // namespace batch
