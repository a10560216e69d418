// Which shard a worker converts, from its command line or from the environment its scheduler gives it.
#include "app/batch/shard_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace batch {
namespace {

// Fields run in the order of the rows below; when count is 0, index is not checked.
struct Case {
  const char* name;
  int shardIndex, shardCount;  // from --shard / --shards (-1, 0: not given)
  std::map<std::string, std::string> env;
  int index, count;  // expected; count 0: refused
};

TEST(ShardChoice, ComesFromTheCommandLineOrTheSchedulersEnvironment) {
  // Task 2 of a 4-task array whose ids start at 0.
  const std::map<std::string, std::string> slurmTask2of4{
      {"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}};
  // The index is (ID − MIN) / STEP: (1 − 1) = 0, and (6 − 0) / 2 = 3. An id of 9 in a 3-task array
  // from 0 is outside any single range and is refused, and so is a Slurm count that disagrees with
  // --shards. JOB_COMPLETION_INDEX takes its count only from --shards, and the index must be below
  // it.
  const Case kCases[] = {
      {"nothing: the whole list", -1, 0, {}, 0, 1},
      {"--shard", 1, 3, {}, 1, 3},
      {"--shard wins over Slurm", 1, 3, slurmTask2of4, 1, 3},
      {"Slurm array task", -1, 0, slurmTask2of4, 2, 4},
      {"Slurm array starting at 1", -1, 0,
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, 0, 4},
      {"Slurm array with a step", -1, 0,
       {{"SLURM_ARRAY_TASK_ID", "6"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "2"}}, 3, 4},
      {"Slurm array that is not one range", -1, 0,
       {{"SLURM_ARRAY_TASK_ID", "9"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, 0, 0},
      {"Slurm count against --shards", -1, 8, slurmTask2of4, 0, 0},
      {"Slurm id that is no number", -1, 0, {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 0, 0},
      {"indexed job with its count", -1, 5, {{"JOB_COMPLETION_INDEX", "4"}}, 4, 5},
      {"indexed job without a count", -1, 0, {{"JOB_COMPLETION_INDEX", "4"}}, 0, 0},
      {"indexed job index past the count", -1, 4, {{"JOB_COMPLETION_INDEX", "4"}}, 0, 0},
      {"a count without an index anywhere", -1, 4, {}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The environment comes through a callback that returns nullptr for unset names, so no real
    // variables are touched. The returned pointer lives in c.env, which outlives the call.
    const ShardChoice choice = ChooseShard(c.shardIndex, c.shardCount, [&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    // A refusal must carry a problem text; its index and count are not examined.
    if (c.count == 0) {
      EXPECT_NE(choice.problem, "");
      continue;
    }
    EXPECT_EQ(choice.problem, "");
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.count, c.count);
  }
}

}  // namespace
}  // namespace batch
