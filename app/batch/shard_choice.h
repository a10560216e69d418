#pragma once
// Which shard of the list this worker converts: entry k of the list belongs to shard k mod N, so N workers
// that each take a different shard cover the list exactly once. The shard comes from the command line, or
// from the environment a scheduler gives each of its workers.
#include <functional>
#include <string>

namespace batch {

struct ShardChoice {
  int index = 0;
  int count = 1;
  std::string source;   // where it came from: "--shard", "Slurm", "JOB_COMPLETION_INDEX", "" (the whole list)
  std::string problem;  // non-empty: the shard cannot be known; tell the user and exit with 2
};

// getEnv returns the variable's value, or null when it is not set. In order: --shard I/N (shardIndex >= 0);
// a Slurm array task (SLURM_ARRAY_TASK_ID, _MIN, _STEP and _COUNT: the task's place among the array's
// tasks); JOB_COMPLETION_INDEX of a Kubernetes Indexed Job with the count from --shards; else shard 0 of 1,
// or of --shards N, which is refused, since N workers would then each convert the whole list.
ShardChoice ChooseShard(int shardIndex, int shardCount, const std::function<const char*(const char*)>& getEnv);

// "I/N", as the report writes it.
std::string ShardText(int index, int count);

}  // namespace batch
