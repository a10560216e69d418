/*
 * Looks up the running environment of a batch: this executable's folder, the tessaly program, the
 * folder for the spooler's state and the default number of jobs. Each function is a separate
 * lookup of environment variables, /proc and the file system, with no shared state.
 */
#include "app/batch/run_environment.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace batch {

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

int PositiveEnv(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  // atoi gives 0 for text that is not a number, so such values count as unset.
  const int value = std::atoi(text);
  return value > 0 ? value : 0;
}

}  // namespace

std::string OwnFolder() {
  std::error_code error;
  // /proc/self/exe links to the running executable on Linux; an empty result means the folder is
  // unknown.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

std::string LocateTessaly() {
  const std::string folder = OwnFolder();
  // A tessaly beside this program wins over any on PATH.
  if (!folder.empty() && IsExecutableFile(folder + "/tessaly")) return folder + "/tessaly";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH element means the current folder; the `<=` condition lets a trailing ':' yield
    // that last empty element.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (IsExecutableFile(dir + "/tessaly")) return fs::absolute(dir + "/tessaly").lexically_normal().string();
    start = end + 1;
  }
  return "";
}

StateHome PrepareStateHome(const std::string& given, std::string& problem) {
  if (!given.empty()) return {fs::absolute(given).lexically_normal().string(), false};
  // TESSALY_HOME is used as given, neither made absolute nor created.
  if (const char* home = std::getenv("TESSALY_HOME"); home != nullptr && *home != '\0') return {home, false};
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessaly-batch-" + std::to_string(getuid());
  // EEXIST is accepted because the folder may already exist from an earlier run; the check below
  // then vets it.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = folder + std::string(": cannot make the spooler's state home: ") + std::strerror(errno);
    return {};
  }
  struct stat status {};
  // lstat refuses a symlink in the folder's place; the folder must belong to this user and grant
  // nothing to group or others.
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
      (status.st_mode & 0077) != 0) {
    problem = folder + ": is not a folder of this user's alone; remove it, or name a state home with --state";
    return {};
  }
  return {folder, true};
}

int DefaultJobs() {
  // Order: SLURM_CPUS_PER_TASK, then SLURM_CPUS_ON_NODE only when SLURM_JOB_ID is set, then this
  // process's CPU affinity, then the hardware count, and 1 at least.
  if (int perTask = PositiveEnv("SLURM_CPUS_PER_TASK")) return perTask;
  if (std::getenv("SLURM_JOB_ID") != nullptr) {
    if (int onNode = PositiveEnv("SLURM_CPUS_ON_NODE")) return onNode;
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

}  // namespace batch
