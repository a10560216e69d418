/*
 * Runs one tessaly child on a group of inputs and reports each input as its outcome becomes known.
 * The input paths go into a list file, and what each output path held is recorded before the
 * start. tessaly is started with its standard error on a nonblocking pipe. The loop waits on that
 * pipe, or polls waitpid once the pipe is closed, and after each wait settles every input up to
 * the latest new document. After the child ends, a final settle reports the rest, except inputs
 * left unfinished by a requested stop and, after a crash in a group, inputs handed back as
 * notReached.
 */
#include "app/batch/tessaly_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/batch/child_process.h"
#include "app/batch/document_pages.h"

namespace batch {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// What a document path held: a new document is one that is there and is not the file that was there.
struct FileIdentity {
  // These defaults stay for a path that is missing or is not a regular file.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  long long mtimeNs = 0;
  long long size = 0;
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  // The mtime is flattened to nanoseconds: 2 s and 5 ns give 2000000005.
  identity.mtimeNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
  identity.size = status.st_size;
  return identity;
}

bool IsNew(const FileIdentity& now, const FileIdentity& before) {
  // A change in any of device, inode, mtime or size counts as a new document; an unchanged stat
  // does not.
  return now.exists && (!before.exists || now.device != before.device || now.inode != before.inode ||
                        now.mtimeNs != before.mtimeNs || now.size != before.size);
}

std::string LineHead(const std::string& line) {
  // "tessaly: disk full" gives "disk full"; a line without ": " is returned whole.
  const size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines are dropped, and a last line without '\n' is kept.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The child's argument vector: tessaly, the user's options, "--" (so no file can be read as an option), the
// list file and the output: "<folder>/*.xps" for several inputs, the document's own path for one.
std::vector<std::string> ChildArguments(const TessalyLaunch& launch, const std::string& listPath,
                                        const std::vector<const PlannedInput*>& inputs) {
  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.options.begin(), launch.options.end());
  args.push_back("--");
  args.push_back(listPath);
  const fs::path output(inputs.front()->output);
  args.push_back(inputs.size() > 1 ? (output.parent_path() / "*.xps").string() : output.string());
  return args;
}

struct Spawned {
  pid_t pid = -1;
  int errorFd = -1;
  int spawnError = 0;
};

// Starts tessaly with its standard error on a pipe of ours.
Spawned Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  Spawned child;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    child.spawnError = errno;
    return child;
  }
  child.pid = StartChild(args, environment, -1, pipeFds[1], child.spawnError);
  // Closing our copy of the write end lets drain see end of file once tessaly exits.
  close(pipeFds[1]);
  if (child.pid < 0) {
    close(pipeFds[0]);
    return child;
  }
  child.errorFd = pipeFds[0];
  return child;
}

std::string DescribeEnd(int status) {
  if (WIFSIGNALED(status)) {
    return "tessaly ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
           ") on this input";
  }
  // The code is -1 when the status shows neither a normal exit nor a signal.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return "tessaly made no document for it and named no reason (exit status " + std::to_string(code) + ")";
}

}  // namespace

// For input /in/a.tif, the line "tessaly: /in/a.tif: cannot read" gives "cannot read". A match on
// the output keeps "<output>: rest", since only the leading ": " is cut.
std::string ReasonFor(const std::string& errorText, const PlannedInput& input,
                      const std::vector<const PlannedInput*>& runInputs) {
  const std::vector<std::string> lines = Lines(errorText);
  const std::string namesInput = ": " + input.input + ": ";
  const std::string namesOutput = ": " + input.output + ": ";
  for (const std::string& line : lines) {
    if (const size_t at = line.find(namesInput); at != std::string::npos) return line.substr(at + namesInput.size());
  }
  for (const std::string& line : lines) {
    if (const size_t at = line.find(namesOutput); at != std::string::npos) return line.substr(at + 2);
  }
  // The last pass takes the first line that names no input or output of this run, as a message
  // that belongs to none of them.
  for (const std::string& line : lines) {
    bool namesAnother = false;
    for (const PlannedInput* other : runInputs) {
      namesAnother = namesAnother || line.find(": " + other->input + ": ") != std::string::npos ||
                     line.find(": " + other->output + ": ") != std::string::npos;
    }
    if (!namesAnother) return LineHead(line);
  }
  return "";
}

ChildOutcome RunTessalyOn(const TessalyLaunch& launch, const std::vector<const PlannedInput*>& inputs,
                          const std::string& listName, const std::atomic<bool>& stop,
                          const InputFinished& finished) {
  ChildOutcome outcome;
  const Clock::time_point start = Clock::now();
  // Each input gets its own Failed record with the same reason; the returns below use the comma
  // operator to hand back an empty outcome after it.
  const auto failAll = [&](const std::string& reason) {
    for (const PlannedInput* input : inputs) {
      ReportRecord record;
      record.status = InputStatus::Failed;
      record.reason = reason;
      finished(*input, record);
    }
  };
  std::error_code error;
  const fs::path folder = fs::path(inputs.front()->output).parent_path();
  fs::create_directories(folder, error);
  if (error) return failAll("cannot make the document's folder " + folder.string() + ": " + error.message()), outcome;

  const std::string listPath = (fs::path(launch.scratchFolder) / listName).string();
  {
    std::ofstream list(listPath, std::ios::binary | std::ios::trunc);
    for (const PlannedInput* input : inputs) list << input->input << '\n';
    if (!list.flush()) return failAll("cannot write the list file " + listPath), outcome;
  }

  std::vector<FileIdentity> before;
  // Identities are taken before the start, so a document left from an earlier run is not taken as
  // this run's.
  for (const PlannedInput* input : inputs) before.push_back(IdentityOf(input->output));
  std::vector<bool> settled(inputs.size(), false);

  Spawned child = Spawn(ChildArguments(launch, listPath, inputs), launch.environment);
  if (child.pid < 0) {
    // The list file is removed here, since no child will read it.
    std::remove(listPath.c_str());
    return failAll(std::string("cannot start tessaly: ") + std::strerror(child.spawnError)), outcome;
  }

  std::string errorText;
  bool errorOpen = true;
  // Nonblocking, so drain stops at EAGAIN instead of waiting while tessaly runs without writing.
  fcntl(child.errorFd, F_SETFL, fcntl(child.errorFd, F_GETFL) | O_NONBLOCK);
  // Reads whatever tessaly has written on standard error so far.
  const auto drain = [&] {
    char buffer[4096];
    while (errorOpen) {
      const ssize_t got = read(child.errorFd, buffer, sizeof buffer);
      if (got > 0) {
        errorText.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        errorOpen = false;
      } else if (errno == EAGAIN) {
        break;
      }
    }
  };

  Clock::time_point lastSettled = start;
  bool told = false;
  // Settles every input up to the last one whose document has appeared (all of them once the child has
  // ended): those without a document have failed. The documents are looked at before standard error is read,
  // so the line about a failed input, written before the next document appeared, is in errorText.
  const auto settle = [&](bool childEnded, int status) {
    std::vector<FileIdentity> now;
    for (const PlannedInput* input : inputs) now.push_back(IdentityOf(input->output));
    drain();
    // settleUpTo is one past the highest unsettled input with a new document. With 3 inputs, where
    // inputs 0 and 2 have new documents and input 1 has none, it is 3, and input 1 is settled as
    // failed.
    size_t settleUpTo = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!settled[i] && IsNew(now[i], before[i])) settleUpTo = i + 1;
    }
    if (childEnded) settleUpTo = inputs.size();
    std::vector<size_t> batch;
    for (size_t i = 0; i < settleUpTo; ++i) {
      if (!settled[i]) batch.push_back(i);
    }
    if (batch.empty()) return;
    const Clock::time_point moment = Clock::now();
    // The time since the last settle is split evenly: 6 s over 3 inputs gives 2 s each.
    const double share =
        std::chrono::duration<double>(moment - lastSettled).count() / static_cast<double>(batch.size());
    lastSettled = moment;
    // A crash counts only for a signal death that this code did not request with SIGTERM.
    const bool crashed = childEnded && WIFSIGNALED(status) && !told;
    for (size_t i : batch) {
      const PlannedInput& input = *inputs[i];
      settled[i] = true;
      ReportRecord record;
      record.seconds = share;
      if (IsNew(now[i], before[i])) {
        record.status = InputStatus::Converted;
        record.bytes = now[i].size;
        // A negative page count from CountDocumentPages is recorded as 0.
        record.pages = std::max(0, CountDocumentPages(input.output));
      } else if (childEnded && told) {
        continue;  // stopped before it was finished: left without a line, so a rerun takes it up
      } else if (crashed && inputs.size() > 1) {
        // Which input the crash belongs to is not known: each unfinished one gets a run of its own.
        outcome.notReached.push_back(inputs[i]);
        continue;
      } else {
        record.status = InputStatus::Failed;
        record.reason = crashed ? DescribeEnd(status) : ReasonFor(errorText, input, inputs);
        if (record.reason.empty()) record.reason = childEnded ? DescribeEnd(status) : "tessaly made no document for it";
      }
      finished(input, record);
    }
  };

  int status = 0;
  for (;;) {
    // SIGTERM is sent once; told then marks unfinished inputs as stopped, not failed.
    if (stop.load() && !told) {
      kill(child.pid, SIGTERM);
      told = true;
    }
    // While standard error is open, the loop waits up to 25 ms for output; after it closes,
    // waitpid is polled every 10 ms until the child is reaped.
    if (errorOpen) {
      pollfd watch{child.errorFd, POLLIN, 0};
      poll(&watch, 1, 25);
    } else {
      const pid_t done = waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid || (done < 0 && errno != EINTR)) break;
      usleep(10000);
    }
    settle(false, 0);
  }
  close(child.errorFd);
  // With childEnded true, every input not yet settled is settled now, using the reaped status.
  settle(true, status);
  outcome.stopped = told;
  std::remove(listPath.c_str());
  return outcome;
}

}  // namespace batch
