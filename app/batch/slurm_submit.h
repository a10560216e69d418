#pragma once
// `tessaly-batch slurm`: one Slurm job array of N tasks, each running `tessaly-batch run` on its own shard
// (the shard comes from the task's SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT).
#include <string>
#include <vector>

#include "app/batch/batch_command_line.h"

namespace batch {

// The job script: it runs the command sbatch was given after the script's name, as given ("$@"), so no file
// name is ever written into shell text.
const char* SlurmJobScript();

// sbatch's arguments for the request: the array, the job name, the tasks' output files in
// OUTDIR/.tessaly-batch/, the user's sbatch options, the script, then the command each task runs.
std::vector<std::string> SbatchArguments(const BatchRequest& request, const std::string& scriptPath,
                                         const std::string& selfPath, const std::string& listPath,
                                         const std::string& outDir);

// Submits the array; with --wait, waits for it to end and prints the merged report. Returns the exit status.
int SubmitSlurmArray(const BatchRequest& request);

}  // namespace batch
