// tessaly-batch on a real Slurm cluster: a single-node cluster of Debian's slurmctld, slurmd and munged,
// started from a generated slurm.conf in a temporary folder (process tracking by process tree, no cgroups,
// munged with its own key and socket), converts a few hundred files of several formats through 4-task job
// arrays. The daemons are started and stopped here, and stopped also when a check fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/batch/child_process.h"
#include "tests/batch/batch_fixtures.h"
#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace batchtest {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The address is zeroed, so sin_port is 0 and the kernel picks a free loopback port, read back
// with getsockname. The socket is closed before Slurm binds the port, so it is only likely to be
// free still. The result is -1 when bind or getsockname fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string ShortHostName() {
  char name[256] = {};
  // Passing one less than the buffer size keeps the last byte zero, so the name stays terminated
  // even if cut short.
  gethostname(name, sizeof name - 1);
  std::string host = name;
  // The name is cut at the first dot, giving the short host name used for SlurmctldHost and
  // NodeName.
  return host.substr(0, host.find('.'));
}

// Starts a daemon and waits for its start-up process to return. Its streams go to /dev/null and a log file,
// never to pipes: the daemon keeps what it inherits, and a reader would wait for it for ever.
int StartDaemon(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
                const std::string& errorLog) {
  // O_APPEND lets each daemon's start-up add to the same log without overwriting the one before.
  const int log = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int error = 0;
  const pid_t pid = batch::StartChild(args, batch::EnvironmentWith(extraEnv), -1, log, error);
  close(log);
  if (pid < 0) return -1;
  // The waited-for process is the start-up process, whose exit status tells whether start-up
  // worked. A signal or a failed wait gives -1.
  const int status = batch::WaitForChild(pid);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Signal 0 only checks that the process exists. The pid > 0 guard matters because PidFrom returns
// -1 for a missing file, and kill(-1, 0) would address every process.
bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

pid_t PidFrom(const std::string& pidFile) {
  const std::string text = testsupport::ReadWholeFile(pidFile);
  // atol stops at the trailing newline.
  return text.empty() ? -1 : static_cast<pid_t>(std::atol(text.c_str()));
}

// Waits until done() or the time is up; true when done.
template <typename Done>
bool WaitFor(Done done, double seconds, double pollSeconds = 0.2) {
  // steady_clock is immune to wall-clock changes. done() is checked first, so a condition that is
  // already true returns at once without sleeping.
  const auto end = steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(pollSeconds));
  }
  return true;
}

// One single-node cluster in a temporary folder.
class SlurmCluster {
public:
  // Starts munged, slurmctld and slurmd; problem says what failed.
  bool Start(std::string& problem) {
    const std::string& t = dir_.path();
    for (const char* sub : {"state", "spool", "log"}) fs::create_directories(t + "/" + sub);
    // The folder is made owner-only, and it holds the key, sockets and state.
    fs::permissions(t, fs::perms::owner_all, fs::perm_options::replace);
    std::string key(1024, '\0');
    std::random_device random;
    // 1024 random bytes, each truncated from random()'s unsigned result to a char.
    for (char& c : key) c = static_cast<char>(random());
    if (!testsupport::WriteWholeFile(t + "/munge.key", key)) return Fail(problem, "cannot write the munge key");
    // The key is made owner-read-only once it is written.
    fs::permissions(t + "/munge.key", fs::perms::owner_read, fs::perm_options::replace);
    const std::string startLog = t + "/log/start.log";
    // The private socket and pid file keep this munged apart from any munged already on the
    // machine.
    if (StartDaemon({"/usr/sbin/munged", "--force", "--socket=" + Socket(), "--key-file=" + t + "/munge.key",
                     "--log-file=" + t + "/log/munged.log", "--pid-file=" + t + "/munged.pid",
                     "--seed-file=" + t + "/munged.seed"},
                    {}, startLog) != 0) {
      return Fail(problem, "munged did not start: " + testsupport::ReadWholeFile(startLog));
    }

    const std::string host = ShortHostName();
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::ofstream conf(Conf());
    // Both ports come from FreePort, and AuthInfo points Slurm at the private munged socket. CPUs
    // is the count of online processors.
    conf << "ClusterName=tessalytest\n"
         << "SlurmctldHost=" << host << "(127.0.0.1)\n"
         << "SlurmUser=root\nSlurmdUser=root\n"
         << "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" << Socket() << "\n"
         << "SlurmctldPort=" << FreePort() << "\nSlurmdPort=" << FreePort() << "\n"
         << "StateSaveLocation=" << t << "/state\nSlurmdSpoolDir=" << t << "/spool\n"
         << "SlurmctldPidFile=" << t << "/slurmctld.pid\nSlurmdPidFile=" << t << "/slurmd.pid\n"
         << "SlurmctldLogFile=" << t << "/log/slurmctld.log\nSlurmdLogFile=" << t << "/log/slurmd.log\n"
         // Process tracking by process tree, no task binding: no cgroups needed, as in a container.
         << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
         << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
         << "SchedulerType=sched/builtin\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
         << "ReturnToService=2\nMpiDefault=none\nKillWait=5\n"
         << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=" << cpus << " State=UNKNOWN\n"
         << "PartitionName=batch Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
    conf.close();
    // The stream is checked after close(), so a failed final flush is caught too.
    if (!conf) return Fail(problem, "cannot write slurm.conf");

    // slurmctld starts before slurmd, and both find the generated config through SLURM_CONF in
    // Env().
    for (const char* daemon : {"/usr/sbin/slurmctld", "/usr/sbin/slurmd"}) {
      if (StartDaemon({daemon}, Env(), startLog) != 0) {
        return Fail(problem, std::string(daemon) + " did not start: " + testsupport::ReadWholeFile(startLog) + Logs());
      }
    }
    const bool idle = WaitFor(
        [&] { return testsupport::RunProcess({"sinfo", "--noheader", "--format=%T"}, Env()).out == "idle\n"; }, 60, 0.5);
    if (!idle) return Fail(problem, "the node did not become idle\n" + Logs());
    return true;
  }

  // Cancels every job, waits for it to go, then stops the daemons: by their pid files, forcibly when they
  // do not go within seconds. Safe to call more than once and after a failed Start.
  void Stop() {
    // Jobs are queried only when a config exists and the controller is alive, so a Stop after a
    // failed Start does not call squeue against nothing.
    if (fs::exists(Conf()) && Alive(PidFrom(dir_.path() + "/slurmctld.pid"))) {
      const testsupport::ProcessResult jobs = testsupport::RunProcess({"squeue", "--noheader", "--format=%A"}, Env());
      std::istringstream ids(jobs.out);
      for (std::string id; ids >> id;) testsupport::RunProcess({"scancel", id}, Env());
      WaitFor([&] { return testsupport::RunProcess({"squeue", "--noheader"}, Env()).out.empty(); }, 30, 0.5);
    }
    // munged is stopped last, after the daemons that use its socket.
    for (const char* pidFile : {"/slurmd.pid", "/slurmctld.pid", "/munged.pid"}) {
      const pid_t pid = PidFrom(dir_.path() + pidFile);
      if (!Alive(pid)) continue;
      kill(pid, SIGTERM);
      // A process still alive after 15 s of SIGTERM gets SIGKILL.
      if (!WaitFor([&] { return !Alive(pid); }, 15)) kill(pid, SIGKILL);
    }
  }

  // Members are destroyed after this body runs, so dir_ and its pid files still exist while Stop
  // works.
  ~SlurmCluster() { Stop(); }

  // SLURM_CONF makes every Slurm command use the generated config; TMPDIR keeps temporary files
  // inside the folder.
  std::map<std::string, std::string> Env() const { return {{"SLURM_CONF", Conf()}, {"TMPDIR", dir_.path()}}; }
  std::string Logs() const {
    std::string logs;
    for (const char* log : {"slurmctld.log", "slurmd.log", "munged.log"}) {
      const std::string text = testsupport::ReadWholeFile(dir_.path() + "/log/" + log);
      // Only the last 3000 bytes of each log are kept, so failure messages stay readable.
      logs += std::string("--- ") + log + " (end)\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    return logs;
  }
  std::string Folder() const { return dir_.path(); }

private:
  std::string Conf() const { return dir_.path() + "/slurm.conf"; }
  std::string Socket() const { return dir_.path() + "/munge.sock"; }
  // Sets the problem and returns false, so Start can fail in one line.
  static bool Fail(std::string& problem, const std::string& what) {
    problem = what;
    return false;
  }
  testsupport::TempDir dir_;
};

class SlurmArrays : public testing::Test {
protected:
  // Runs once for both tests, which share one cluster. Not running as root, or a missing program,
  // sets skip_ instead of failing.
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      skip_ = "the daemons are started as root, as CI runs the tests";
      return;
    }
    for (const char* program : {"/usr/sbin/slurmctld", "/usr/sbin/slurmd", "/usr/sbin/munged", "/usr/bin/sbatch"}) {
      if (access(program, X_OK) != 0) {
        skip_ = std::string(program) + " is not installed (scripts/setup installs slurmctld, slurmd and munge)";
        return;
      }
    }
    cluster_ = new SlurmCluster;
    // After a failed Start, whatever daemons did start are stopped, and startProblem_ fails each
    // test in SetUp.
    if (!cluster_->Start(startProblem_)) cluster_->Stop();
  }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP in SetUp keeps the test body from running.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(startProblem_, "");
  }

  // tessaly-batch slurm with the cluster's environment and the tasks' state home in the test's folder.
  testsupport::ProcessResult Slurm(const std::string& list, const std::string& out, bool wait) {
    // Four shards, with the tasks' state kept in this test's own folder.
    std::vector<std::string> args{"slurm", list, out, "--shards", "4", "--state", work_.File("state")};
    if (wait) args.push_back("--wait");
    return RunBatch(args, cluster_->Env());
  }
  bool Queued(const std::string& jobId) {
    // squeue prints nothing once the job has left the queue.
    return !testsupport::RunProcess({"squeue", "--noheader", "--jobs=" + jobId}, cluster_->Env()).out.empty();
  }

  static SlurmCluster* cluster_;
  static std::string startProblem_;
  static std::string skip_;
  testsupport::TempDir work_;
};

SlurmCluster* SlurmArrays::cluster_ = nullptr;
std::string SlurmArrays::startProblem_;
std::string SlurmArrays::skip_;

TEST_F(SlurmArrays, AFourTaskArrayConvertsEveryGoodInputAndReportsEveryBrokenOneOnce) {
  // 200 inputs, of which set.broken lists the ones that cannot convert; there is one report line
  // per input.
  const InputSet set = MakeInputSet(work_.path(), 200, 10);
  const std::string out = work_.File("out");
  const auto start = steady_clock::now();
  const testsupport::ProcessResult run = Slurm(set.listPath, out, true);
  std::cout << "tessaly-batch slurm --shards 4 --wait over " << set.good.size() << " good and " << set.broken.size()
            << " broken inputs, "
            << std::chrono::duration<double>(steady_clock::now() - start).count() << " s:\n"
            << run.out << run.err;
  // Broken inputs fail, so the batch exits with 1.
  EXPECT_EQ(run.exitCode, 1) << run.err << cluster_->Logs();

  // Every task ran as its own shard and wrote its own report.
  for (int shard = 0; shard < 4; ++shard) {
    EXPECT_TRUE(fs::exists(out + "/.tessaly-batch/report-" + std::to_string(shard) + ".jsonl")) << shard;
  }
  const ReportLines lines = ReadReportLines(out);
  EXPECT_EQ(lines.linesPerInput.size(), 200u);
  // Exactly one line per input shows that no two shards took the same input.
  for (const auto& [input, count] : lines.linesPerInput) EXPECT_EQ(count, 1) << input << " accounted once";
  for (const std::string& input : set.broken) {
    EXPECT_EQ(lines.lastStatus.at(input), "failed") << input;
    EXPECT_NE(lines.lastReason.at(input), "") << input;
    EXPECT_NE(run.out.find("failed: " + input + ": " + lines.lastReason.at(input) + "\n"), std::string::npos);
  }
  std::map<std::string, int> checkedPerFormat;
  for (const std::string& input : set.good) {
    SCOPED_TRACE(input);
    EXPECT_EQ(lines.lastStatus.at(input), "converted");
    const std::string document = DocumentFor(work_.path(), input, out);
    ASSERT_TRUE(fs::exists(document));
    // Both readers open a sample of each format's documents; the rest are checked as packages by their pages.
    if (checkedPerFormat[set.formatOf.at(input)]++ < 2) {
      EXPECT_TRUE(testsupport::CheckXps(document));
      e2e::ForBothReaders(document, 1, 24, [](const testsupport::RenderedPage& page) { EXPECT_GT(page.width, 0); });
    }
  }
  // The report command prints what --wait printed after its first line.
  EXPECT_EQ(RunBatch({"report", out}).out, run.out.substr(run.out.find('\n') + 1)) << "--wait prints the report";
}

TEST_F(SlurmArrays, AnArrayCancelledPartWayIsFinishedByAResubmissionThatMakesOnlyTheMissingDocuments) {
  const InputSet set = MakeInputSet(work_.path(), 200, 10);
  const std::string out = work_.File("out");
  // Submitted without --wait, so the first line of stdout is the array's job id.
  const testsupport::ProcessResult submitted = Slurm(set.listPath, out, false);
  ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
  const std::string jobId = submitted.out.substr(0, submitted.out.find('\n'));
  ASSERT_FALSE(jobId.empty());

  const auto documentsMade = [&] {
    size_t made = 0;
    for (const std::string& input : set.good) made += fs::exists(DocumentFor(work_.path(), input, out)) ? 1 : 0;
    return made;
  };
  // Polls every 0.05 s until at least 10 documents exist, so the cancel lands part way through.
  ASSERT_TRUE(WaitFor([&] { return documentsMade() >= 10; }, 60, 0.05)) << cluster_->Logs();
  EXPECT_EQ(testsupport::RunProcess({"scancel", jobId}, cluster_->Env()).exitCode, 0);
  // Waits until the array has left the queue, so no task is still writing when the stamps are
  // taken.
  ASSERT_TRUE(WaitFor([&] { return !Queued(jobId); }, 60, 0.2)) << "the cancelled array is still queued";

  std::map<std::string, std::string> madeBefore;
  for (const std::string& input : set.good) {
    // An empty stamp means no document; the stamps later prove that made documents were not
    // rewritten.
    const std::string stamp = FileStamp(DocumentFor(work_.path(), input, out));
    if (!stamp.empty()) madeBefore[input] = stamp;
  }
  std::cout << "scancel after " << madeBefore.size() << " of " << set.good.size() << " documents\n";
  // If every document was already made, the resubmission would have nothing to finish and the test
  // would prove nothing.
  ASSERT_LT(madeBefore.size(), set.good.size()) << "the array finished before it could be cancelled";
  // Every document that was made is in a report, so the resubmission can tell it is whole and whose it is.
  const ReportLines cancelled = ReadReportLines(out);
  for (const auto& [input, stamp] : madeBefore) EXPECT_EQ(cancelled.lastStatus.count(input), 1u) << input;

  // The same list and output folder as before; --wait makes it return only when every task is
  // done.
  const testsupport::ProcessResult resumed = Slurm(set.listPath, out, true);
  std::cout << "resubmitted:\n" << resumed.out << resumed.err;
  EXPECT_EQ(resumed.exitCode, 1) << resumed.err << cluster_->Logs();
  const ReportLines lines = ReadReportLines(out);
  size_t madeNow = 0;
  for (const std::string& input : set.good) {
    SCOPED_TRACE(input);
    const std::string stamp = FileStamp(DocumentFor(work_.path(), input, out));
    ASSERT_NE(stamp, "");
    if (madeBefore.count(input)) {
      // An unchanged stamp and a skipped status show the resume reused the document.
      EXPECT_EQ(stamp, madeBefore.at(input)) << "made again";
      EXPECT_EQ(lines.lastStatus.at(input), "skipped");
    } else {
      EXPECT_EQ(lines.lastStatus.at(input), "converted");
      ++madeNow;
    }
  }
  // Only the documents missing after the cancel were converted.
  EXPECT_EQ(madeNow, set.good.size() - madeBefore.size());
  for (const std::string& input : set.broken) EXPECT_EQ(lines.lastStatus.at(input), "failed") << input;
  // The summary's skipped count equals the number of documents made before the cancel.
  EXPECT_NE(resumed.out.find("skipped:   " + std::to_string(madeBefore.size()) + " "), std::string::npos);
}

}  // namespace
}  // namespace batchtest
