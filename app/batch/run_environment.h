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

// The spooler state home for the tessaly runs. Given: that folder. Else $TESSALY_HOME when set. Else
// "${TMPDIR:-/tmp}/tessaly-batch-<uid>", one per user and machine on local disk: the spooler keeps its state
// in SQLite, whose locks do not hold on network file systems, so workers on many machines must never share
// one. A folder it makes is the user's alone (0700); one it finds must be a real folder owned by the user,
// so nobody else can plant it in a shared /tmp. Returns "" and sets problem ("<folder>: <what>") when it cannot be used.
std::string PrepareStateHome(const std::string& given, std::string& problem);

// Conversions at once when --jobs is not given: the CPUs a Slurm task was given (SLURM_CPUS_PER_TASK, else
// SLURM_CPUS_ON_NODE inside a job), else the CPUs this process may run on.
int DefaultJobs();

}  // namespace batch
