/*
 * Submits a Slurm job array whose tasks each rerun this program's "run" command on the same list
 * and output folder. It first writes a small sh script into the report folder and then builds
 * sbatch's arguments. It runs sbatch with its standard output captured and prints the job id. With
 * --wait it then asks squeue every two seconds until none of the job's tasks is listed, and merges
 * the reports the tasks left. RunCapturing serves both the sbatch call and the squeue calls.
 */
#include "app/batch/slurm_submit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/batch/child_process.h"
#include "app/batch/document_plan.h"
#include "app/batch/report_summary.h"
#include "app/batch/run_environment.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

// exec replaces the shell, so a task's exit status is the command's own, and "$@" passes every
// argument as a separate word.
const char kJobScript[] =
    "#!/bin/sh\n"
    "# A task of a tessaly-batch job array: runs the command given to sbatch after this script's name.\n"
    "exec \"$@\"\n";

struct Captured {
  int status = -1;  // exit status, or -1 when the program could not be run or died of a signal
  std::string out;
};

// Runs argv (looked up on PATH) with standard error passed through, and collects its standard output.
Captured RunCapturing(const std::vector<std::string>& args) {
  // status stays -1 when the pipe or the start fails; errno then holds the start error, for
  // callers that report it with strerror.
  Captured result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  int error = 0;
  const pid_t pid = StartChild(args, EnvironmentWith({}), pipeFds[1], STDERR_FILENO, error);
  // Only the child holds the write end after this close, so read returns 0 once the child exits
  // rather than blocking forever.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    errno = error;
    return result;
  }
  char buffer[4096];
  // The loop ends at end of file; EINTR is retried, and any other read error keeps what was read
  // so far.
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      result.out.append(buffer, static_cast<size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  const int status = WaitForChild(pid);
  // A failed wait (negative status) and a death by signal both give -1.
  result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void Tell(const std::string& subject, const std::string& what) {
  std::fprintf(stderr, "tessaly-batch: %s: %s\n", subject.c_str(), what.c_str());
  std::fflush(stderr);
}

// True while squeue still lists a task of the job.
bool JobIsQueued(const std::string& jobId) {
  // --noheader and --format=%i leave only task ids, one per line, so any non-blank output means a
  // task is still listed.
  const Captured queued = RunCapturing({"squeue", "--noheader", "--array", "--jobs=" + jobId, "--format=%i"});
  // squeue refuses a job it no longer knows: then the job is long over.
  return queued.status == 0 && queued.out.find_first_not_of(" \n") != std::string::npos;
}

}  // namespace

const char* SlurmJobScript() { return kJobScript; }

// The array runs 0..N-1 with step 1, so ChooseShard's Slurm index equals the task ID: a shardCount
// of 4 gives "--array=0-3". In the log name, %A_%a puts the job id and the task index.
std::vector<std::string> SbatchArguments(const BatchRequest& request, const std::string& scriptPath,
                                         const std::string& selfPath, const std::string& listPath,
                                         const std::string& outDir) {
  const std::string logs = BatchFolder(outDir);
  std::vector<std::string> args{"sbatch", "--parsable", "--array=0-" + std::to_string(request.shardCount - 1),
                                "--job-name=tessaly-batch", "--output=" + logs + "/slurm-%A_%a.out"};
  // The user's sbatch options come after the built ones and before the script; everything after
  // the script path reaches the script as "$@".
  args.insert(args.end(), request.sbatchArgs.begin(), request.sbatchArgs.end());
  args.push_back(scriptPath);
  args.insert(args.end(), {selfPath, "run", listPath, outDir});
  // A jobs value of 0 means --jobs was not given, so the option is left out and each task uses its
  // own default.
  if (request.jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(request.jobs)});
  if (!request.stateHome.empty()) args.insert(args.end(), {"--state", request.stateHome});
  for (const std::string& option : request.tessalyArgs) args.insert(args.end(), {"--tessaly", option});
  return args;
}

int SubmitSlurmArray(const BatchRequest& request) {
  // The list and output paths are made absolute, so the tasks' command does not depend on the
  // folder they start in.
  const std::string here = fs::current_path().string();
  const std::string listPath = AbsolutePath(request.listPath, here);
  const std::string outDir = AbsolutePath(request.outDir, here);
  // Checking that the list can be read before submitting reports the problem here, with exit
  // status 2, instead of in every task.
  if (access(listPath.c_str(), R_OK) != 0) {
    Tell(request.listPath, std::string("cannot read the list: ") + std::strerror(errno));
    return 2;
  }
  const std::string folder = OwnFolder();
  if (folder.empty()) {
    Tell("tessaly-batch", "cannot tell where this program is, so the tasks could not run it");
    return 2;
  }
  std::error_code error;
  fs::create_directories(BatchFolder(outDir), error);
  if (error) {
    Tell(outDir, "cannot make the folder for the reports: " + error.message());
    return 2;
  }
  const std::string scriptPath = BatchFolder(outDir) + "/slurm-task.sh";
  {
    std::ofstream script(scriptPath, std::ios::binary | std::ios::trunc);
    script << kJobScript;
    if (!script.flush()) {
      Tell(scriptPath, "cannot write the job script");
      return 2;
    }
  }
  chmod(scriptPath.c_str(), 0755);

  const Captured submitted =
      RunCapturing(SbatchArguments(request, scriptPath, folder + "/tessaly-batch", listPath, outDir));
  // A status of -1 means sbatch could not be run, and errno then comes from RunCapturing; any
  // other nonzero status is sbatch's own refusal.
  if (submitted.status != 0) {
    Tell("sbatch", submitted.status < 0 ? std::string("cannot run it: ") + std::strerror(errno)
                                        : "refused the job array (exit status " + std::to_string(submitted.status) + ")");
    return 2;
  }
  // --parsable prints "<job id>" or "<job id>;<cluster>".
  std::string jobId = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
  std::printf("%s\n", jobId.c_str());
  std::fflush(stdout);
  // Without --wait the job id is the only output and the exit status is 0.
  if (!request.wait) return 0;

  while (JobIsQueued(jobId)) sleep(2);
  bool found = false;
  const ReportSummary summary = SummarizeReport(ReadReports(outDir, found));
  // A missing report gives exit status 1, apart from the 2 used for problems found before
  // submission.
  if (!found) {
    Tell(outDir, "the job array ended without a report; see its logs, " + BatchFolder(outDir) + "/slurm-*.out");
    return 1;
  }
  std::fputs(FormatSummaryText(summary).c_str(), stdout);
  std::fflush(stdout);
  return SummaryExitStatus(summary);
}

}  // namespace batch
