#pragma once
// What a run needs from the machine it runs on: the tessaly program, a spooler state home on local disk, and
// how many conversions at once this machine (or this scheduler task) has room for.
#include <string>

namespace batch {

// The tessaly program: the one beside this program first (an installed or built pair belongs together),
// else the first "tessaly" on PATH. Empty when there is none.
std::string LocateTessaly();

// The folder this program's executable is in ("" when unknown).
std::string OwnFolder();

struct StateHome {
  std::string folder;         // empty when it cannot be used
  bool onePerWorker = false;  // each worker gets folder/worker-<n> of its own
};

// The spooler state home for the tessaly runs. Given: that folder, shared by every run. Else $TESSALY_HOME
// when set, shared likewise (it may hold printers of the user's own). Else "${TMPDIR:-/tmp}/tessaly-batch-
// <uid>", one per user and machine on local disk, in which each worker has a state home of its own: runs on
// one state home wait for one another whenever they register a page's paper form, and separate homes spare
// them that. The spooler keeps its state in SQLite, whose locks do not hold on network file systems, so
// workers on many machines must never share one. A folder made here is the user's alone (0700); one found
// must be a real folder owned by the user with no rights for others, so nobody else can plant it in a shared
// /tmp. On failure problem says "<folder>: <what>".
StateHome PrepareStateHome(const std::string& given, std::string& problem);

// Conversions at once when --jobs is not given: the CPUs a Slurm task was given (SLURM_CPUS_PER_TASK, else
// SLURM_CPUS_ON_NODE inside a job), else the CPUs this process may run on.
int DefaultJobs();

}  // namespace batch
