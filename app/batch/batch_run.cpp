/*
 * Carries out one shard of a batch: reads and splits the list, picks the shard, plans each input's
 * document path, and skips each entry whose last report line, over all shards' reports, still
 * matches the input and its document. The rest are grouped into runs and handed to up to J worker
 * threads, each with its own TessalyLaunch. finishedOne updates the progress line, and record
 * appends one JSON line and tallies the counts under a mutex. A stop signal keeps workers from
 * taking more runs; the counts, the report's writability and the signal decide the exit status.
 */
#include "app/batch/batch_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/batch/batch_progress.h"
#include "app/batch/child_process.h"
#include "app/batch/report_summary.h"
#include "app/batch/run_environment.h"
#include "app/batch/shard_choice.h"
#include "app/batch/tessaly_child.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

// Raised by SIGTERM (Slurm's scancel, a Kubernetes pod's end), SIGINT and SIGHUP: no new tessaly run starts,
// the running ones are told to stop, and what they finished is still reported.
std::atomic<bool> g_stop{false};

// The handler only sets the flag, which the worker loop reads and each tessaly run is given.
extern "C" void OnStopSignal(int) { g_stop.store(true); }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void Tell(const std::string& subject, const std::string& what) {
  std::fprintf(stderr, "tessaly-batch: %s: %s\n", subject.c_str(), what.c_str());
  std::fflush(stderr);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The shard's report, opened for appending. Each line goes out in one write, so a line is whole or, when the
// writer is killed in the middle of it, cut at its end, which the reader passes over.
class ReportFile {
public:
  bool Open(const std::string& path) {
    // O_APPEND puts each write at the current end of the file, so lines are added after whatever
    // earlier runs left.
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    // A line cut short by a killed run gets its end, so the next line starts a line of its own.
    struct stat status {};
    // Example: a file whose last line was cut off without its newline gets one newline first, so
    // the next record does not join the cut line.
    if (fstat(fd_, &status) == 0 && status.st_size > 0) {
      char last = '\n';
      const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (reader >= 0) {
        // A failed read counts as a complete last line, so nothing is added.
        if (pread(reader, &last, 1, status.st_size - 1) != 1) last = '\n';
        close(reader);
      }
      if (last != '\n') Write("\n");
    }
    return true;
  }
  ~ReportFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool Append(const ReportRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex keeps lines from different workers from interleaving when a write takes several
    // calls.
    return Write(FormatReportLine(record));
  }

private:
  bool Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
      // A short write is continued from where it stopped; an interrupted write is retried, and any
      // other error or a zero-byte write returns false.
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += static_cast<size_t>(wrote);
    }
    return true;
  }
  int fd_ = -1;
  std::mutex mutex_;
};

bool ReadWholeList(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  // Only a read error fails here; an empty file reads as empty text, which the caller refuses when
  // it splits into no paths.
  return !in.bad();
}

std::string WorkingFolder() {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  // Without a readable working folder, relative paths resolve from the root folder.
  return error ? std::string("/") : here.string();
}

}  // namespace

FileFacts FactsOf(const std::string& path) {
  FileFacts facts;
  struct stat status {};
  // stat follows symbolic links, so the facts are those of the file a link points to; on failure
  // exists stays false and both numbers stay 0.
  if (stat(path.c_str(), &status) != 0) return facts;
  facts.exists = true;
  facts.bytes = status.st_size;
  // Example: 2 s and 5 ns become 2000000005.
  facts.mtimeNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
  return facts;
}

bool MadeFromThisInput(const ReportRecord* latest, const PlannedInput& planned, const FileFacts& input,
                       const FileFacts& document) {
  // A failed line never proves anything, so that input is converted again.
  if (latest == nullptr || latest->status == InputStatus::Failed) return false;
  return latest->output == planned.output && input.exists && latest->inputBytes == input.bytes &&
         latest->inputMtimeNs == input.mtimeNs && document.exists && document.bytes == latest->bytes;
}

std::map<std::string, ReportRecord> LatestRecords(const std::string& outDir) {
  bool found = false;
  std::map<std::string, ReportRecord> latest;
  for (ReportRecord& record : ReadReports(outDir, found)) {
    auto slot = latest.find(record.input);
    if (slot == latest.end()) {
      latest.emplace(record.input, std::move(record));
    } else if (record.finished >= slot->second.finished) {
      slot->second = std::move(record);
    }
  }
  return latest;
}

int RunShard(const BatchRequest& request) {
  std::string listText;
  if (!ReadWholeList(request.listPath, listText)) {
    Tell(request.listPath, std::string("cannot read the list: ") + std::strerror(errno));
    return 2;
  }
  const InputListText list = SplitInputList(listText);
  if (list.paths.empty()) {
    Tell(request.listPath, "the list names no file");
    return 2;
  }
  // ChooseShard gets the explicit options and a reader of this process's environment, from which
  // it can take the index variables named in the usage text.
  const ShardChoice shard =
      ChooseShard(request.shardIndex, request.shardCount, [](const char* name) { return std::getenv(name); });
  if (!shard.problem.empty()) {
    Tell("shard", shard.problem);
    return 2;
  }
  const std::string tessaly = LocateTessaly();
  if (tessaly.empty()) {
    Tell("tessaly", "not found beside tessaly-batch nor on PATH; install both programs together");
    return 2;
  }
  std::string problem;
  // A refusal comes back as an empty folder with problem set.
  const StateHome stateHome = PrepareStateHome(request.stateHome, problem);
  if (stateHome.folder.empty()) {
    std::fprintf(stderr, "tessaly-batch: %s\n", problem.c_str());
    return 2;
  }
  const std::string here = WorkingFolder();
  const std::string outDir = AbsolutePath(request.outDir, here);
  const std::string batchFolder = BatchFolder(outDir);
  std::error_code error;
  fs::create_directories(batchFolder, error);
  if (error) {
    Tell(outDir, "cannot make the folder for the reports: " + error.message());
    return 2;
  }

  const std::vector<PlannedInput> plan = PlanDocuments(list.paths, here, outDir);
  const std::vector<size_t> entries = ShardEntries(plan.size(), shard.index, shard.count);
  // Earlier lines from every shard's report count, so a document made under another shard layout
  // is still recognized.
  const std::map<std::string, ReportRecord> earlier = LatestRecords(outDir);

  ReportFile report;
  const std::string reportPath = batchFolder + "/report-" + std::to_string(shard.index) + ".jsonl";
  if (!report.Open(reportPath)) {
    Tell(reportPath, std::string("cannot open the report: ") + std::strerror(errno));
    return 2;
  }

  // Signals are caught only once the checks are past and the report is open; a signal before this
  // takes its default action.
  CatchStopSignals();
  const bool onTerminal = isatty(STDERR_FILENO) == 1;
  BatchProgress progress(static_cast<long long>(entries.size()), onTerminal);
  const std::string shardText = ShardText(shard.index, shard.count);
  std::mutex countsMutex;
  long long converted = 0, skipped = 0, failed = 0, pages = 0;
  bool reportWritable = true;

  // Completes a line with what this run knows and appends it.
  const auto record = [&](const PlannedInput& input, ReportRecord line, const FileFacts& facts) {
    line.input = input.input;
    line.output = input.output;
    line.inputBytes = facts.bytes;
    line.inputMtimeNs = facts.mtimeNs;
    line.shard = shardText;
    line.listed = static_cast<long long>(plan.size());
    line.finished = Now();
    // The append is not under countsMutex; ReportFile serializes its own writes, and the tallies
    // below take their own lock.
    const bool written = report.Append(line);
    std::lock_guard<std::mutex> lock(countsMutex);
    reportWritable = reportWritable && written;
    switch (line.status) {
      case InputStatus::Converted: ++converted; break;
      case InputStatus::Skipped: ++skipped; break;
      case InputStatus::Failed: ++failed; break;
    }
    // Pages of failed inputs are left out of the total; skipped inputs add the pages of the
    // earlier conversion.
    pages += line.status == InputStatus::Failed ? 0 : line.pages;
  };

  std::vector<const PlannedInput*> todo;
  for (size_t k : entries) {
    const PlannedInput& input = plan[k];
    const auto found = earlier.find(input.input);
    const ReportRecord* latest = found == earlier.end() ? nullptr : &found->second;
    const FileFacts facts = FactsOf(input.input);
    // The document's facts are read now, so a document removed or resized since its line was
    // written makes the input run again.
    if (MadeFromThisInput(latest, input, facts, FactsOf(input.output))) {
      ReportRecord line;
      line.status = InputStatus::Skipped;
      // A skip repeats the earlier line's page and byte counts, so a later run can still recognize
      // this document from the newest line.
      line.pages = latest->pages;
      line.bytes = latest->bytes;
      record(input, line, facts);
      progress.FileDone(line.pages, true);
    } else {
      todo.push_back(&input);
    }
  }

  // The list files of the runs go to local scratch space, never into OUTDIR.
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp needs the template to end in six Xs and replaces them in place, so scratchTemplate
  // holds the new folder's path afterwards.
  std::string scratchTemplate = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessaly-batch.XXXXXX";
  if (mkdtemp(scratchTemplate.data()) == nullptr) {
    Tell(scratchTemplate, std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return 2;
  }
  // Without --jobs the count comes from DefaultJobs(); J launches are built even when fewer inputs
  // remain, but at most that many threads start.
  const int jobs = request.jobs > 0 ? request.jobs : DefaultJobs();
  // One launch per worker: the same program and options, each worker with its state home.
  std::vector<TessalyLaunch> launches(static_cast<size_t>(jobs));
  for (int w = 0; w < jobs; ++w) {
    TessalyLaunch& launch = launches[static_cast<size_t>(w)];
    launch.program = tessaly;
    launch.options = request.tessalyArgs;
    launch.scratchFolder = scratchTemplate;
    std::string home = stateHome.folder;
    if (stateHome.onePerWorker) {
      home += "/worker-" + std::to_string(w);
      // A worker folder left by an earlier run is reused; any other failure removes the scratch
      // folder and ends the run.
      if (mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) {
        Tell(home, std::string("cannot make the spooler's state home: ") + std::strerror(errno));
        fs::remove_all(scratchTemplate, error);
        return 2;
      }
    }
    launch.environment = EnvironmentWith({{"TESSALY_HOME", home}});
  }

  std::mutex queueMutex;
  std::vector<long long> todoBytes;
  for (const PlannedInput* input : todo) todoBytes.push_back(FactsOf(input->input).bytes);
  std::deque<std::vector<const PlannedInput*>> runs;
  for (std::vector<const PlannedInput*>& run : GroupIntoRuns(todo, todoBytes, jobs)) runs.push_back(std::move(run));
  std::atomic<long long> runNumber{0};
  const auto finishedOne = [&](const PlannedInput& input, ReportRecord line) {
    const FileFacts facts = FactsOf(input.input);
    if (line.status == InputStatus::Failed) progress.Tell("tessaly-batch: " + input.input + ": " + line.reason);
    progress.FileDone(line.status == InputStatus::Failed ? 0 : line.pages, false);
    record(input, std::move(line), facts);
  };
  const auto worker = [&](const TessalyLaunch& launch) {
    for (;;) {
      std::vector<const PlannedInput*> run;
      {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (runs.empty() || g_stop.load()) return;
        run = std::move(runs.front());
        runs.pop_front();
      }
      // runNumber is shared by all workers, so each run's list file in the scratch folder gets its
      // own name.
      const std::string listName = "run-" + std::to_string(runNumber++) + ".txt";
      ChildOutcome outcome = RunTessalyOn(launch, run, listName, g_stop, finishedOne);
      if (!outcome.notReached.empty()) {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Inputs a tessaly run did not reach go back to the front of the queue, one per run, so
        // the next worker takes them first; once stop is raised they stay queued and count as
        // unfinished.
        for (const PlannedInput* input : outcome.notReached) runs.push_front({input});
      }
    }
  };
  std::vector<std::thread> workers;
  // Worker i uses launch i, so with onePerWorker each thread has its own state home.
  for (int i = 0; i < jobs && i < static_cast<int>(todo.size()); ++i) {
    workers.emplace_back(worker, std::cref(launches[static_cast<size_t>(i)]));
  }
  for (std::thread& thread : workers) thread.join();
  progress.End();
  fs::remove_all(scratchTemplate, error);

  // Example: 10 entries with 6 converted, 2 skipped and 1 failed leave 1 unfinished, and the exit
  // status is 1.
  const long long unfinished = static_cast<long long>(entries.size()) - converted - skipped - failed;
  std::printf("shard %s: %zu inputs: %lld converted, %lld skipped, %lld failed, %lld pages\n", shardText.c_str(),
              entries.size(), converted, skipped, failed, pages);
  std::fflush(stdout);
  if (!reportWritable) Tell(reportPath, "some lines could not be written; the next run converts those inputs again");
  if (g_stop.load()) {
    Tell("stopped", "by a signal; " + std::to_string(unfinished) + " inputs of this shard were not finished");
    return 1;
  }
  // Status 0 needs every entry converted or skipped and every report line written.
  return failed == 0 && unfinished == 0 && reportWritable ? 0 : 1;
}

}  // namespace batch
