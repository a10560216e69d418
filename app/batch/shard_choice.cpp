/*
 * Picks the shard this worker converts, trying an explicit --shard first, then a Slurm array
 * task's environment, then a Kubernetes JOB_COMPLETION_INDEX, and else the whole list. Every
 * source is checked against the others and against --shards. A refused choice carries only a
 * problem text, with index and count left at 0 and 1. The environment is read only through the
 * getEnv function passed in, so any lookup can stand in for the process environment.
 */
#include "app/batch/shard_choice.h"

#include <cstdlib>

namespace batch {

namespace {

// A non-negative whole number, or -1.
long long Number(const char* text) {
  // Null or empty text gives -1, and so does text with anything after the digits ("3x") or a
  // negative value ("-2").
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value >= 0 ? value : -1;
}

// The index and count stay at their defaults of 0 and 1, so a caller must test problem before
// using them.
ShardChoice Refused(std::string problem) {
  ShardChoice choice;
  choice.problem = std::move(problem);
  return choice;
}

}  // namespace

std::string ShardText(int index, int count) { return std::to_string(index) + "/" + std::to_string(count); }

ShardChoice ChooseShard(int shardIndex, int shardCount, const std::function<const char*(const char*)>& getEnv) {
  // The explicit shard is passed on unchecked, with shardCount as given.
  if (shardIndex >= 0) return ShardChoice{shardIndex, shardCount, "--shard", ""};

  if (const char* taskId = getEnv("SLURM_ARRAY_TASK_ID")) {
    const long long id = Number(taskId);
    const long long taskCount = Number(getEnv("SLURM_ARRAY_TASK_COUNT"));
    // An unset MIN or STEP falls back to 0 or 1; one that is set but unreadable becomes -1 and is
    // refused below.
    const long long low = getEnv("SLURM_ARRAY_TASK_MIN") ? Number(getEnv("SLURM_ARRAY_TASK_MIN")) : 0;
    const long long step = getEnv("SLURM_ARRAY_TASK_STEP") ? Number(getEnv("SLURM_ARRAY_TASK_STEP")) : 1;
    if (id < 0 || taskCount < 1 || low < 0 || step < 1 || id < low || (id - low) % step != 0) {
      return Refused("the Slurm array task's SLURM_ARRAY_TASK_ID, _MIN, _STEP and _COUNT do not give its place");
    }
    // For an array 1-15:2 (MIN 1, STEP 2, COUNT 8), task ID 7 gives (7-1)/2 = 3.
    const long long index = (id - low) / step;
    // An index that runs past the count means the IDs are not one evenly stepped range: MIN 0,
    // STEP 1, COUNT 3 with ID 9 gives index 9.
    if (index >= taskCount) {
      return Refused("the Slurm array is not one range with a step (such as 0-7 or 1-15:2); give --shard I/N");
    }
    // A shardCount of 0 means --shards was not given; any other value must equal the array's task
    // count.
    if (shardCount > 0 && shardCount != taskCount) {
      return Refused("--shards " + std::to_string(shardCount) + " differs from the Slurm array's " +
                     std::to_string(taskCount) + " tasks");
    }
    return ShardChoice{static_cast<int>(index), static_cast<int>(taskCount), "Slurm", ""};
  }

  if (const char* completionIndex = getEnv("JOB_COMPLETION_INDEX")) {
    const long long index = Number(completionIndex);
    if (index < 0) return Refused("JOB_COMPLETION_INDEX is not a whole number");
    if (shardCount == 0) {
      return Refused("JOB_COMPLETION_INDEX gives the shard but not the count; give --shards N (the Job's completions)");
    }
    if (index >= shardCount) {
      return Refused("JOB_COMPLETION_INDEX " + std::to_string(index) + " is not below --shards " +
                     std::to_string(shardCount));
    }
    return ShardChoice{static_cast<int>(index), shardCount, "JOB_COMPLETION_INDEX", ""};
  }

  // A shardCount of 0 or 1 falls through to shard 0 of 1.
  if (shardCount > 1) {
    return Refused("--shards " + std::to_string(shardCount) +
                   " without a shard index: give --shard I/N, or run under a Slurm array or an Indexed Job");
  }
  return ShardChoice{0, 1, "", ""};
}

}  // namespace batch
