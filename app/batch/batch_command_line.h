#pragma once
// The command line of tessaly-batch: a command word, its operands and options, read into one record. Reading
// it touches nothing outside: which shard a run is comes from shard_choice.h, the tessaly options are checked
// against tessaly's own option table.
#include <string>
#include <vector>

namespace batch {

enum class BatchCommand { Help, Version, Run, Report, Slurm };

struct BatchRequest {
  BatchCommand command = BatchCommand::Help;
  std::string listPath;  // run, slurm: the list of inputs, one path a line
  std::string outDir;    // run, report, slurm: where the documents and .tessaly-batch/ go
  int shardIndex = -1;   // --shard I/N: I; -1 when not given
  int shardCount = 0;    // --shard I/N or --shards N: N; 0 when not given
  int jobs = 0;          // --jobs J; 0: as many as this machine (or this Slurm task) has cores
  std::string stateHome; // --state DIR; empty: $TESSALY_HOME, else a folder of this user's on local disk
  bool json = false;     // report: one JSON object instead of text
  bool wait = false;     // slurm: wait for the array, then print the merged report
  std::vector<std::string> tessalyArgs;  // options handed to every tessaly run, as given
  std::vector<std::string> sbatchArgs;   // slurm: options handed to sbatch, as given
};

// The commands and the options each takes, in the order the manual page and the completion list them.
inline constexpr const char* kBatchCommands[] = {"run", "report", "slurm"};
enum CommandBit : unsigned { kRun = 1, kReport = 2, kSlurm = 4 };
struct BatchOption {
  const char* name;   // "--shard"
  const char* value;  // what its value is called ("I/N"), null for a switch
  unsigned commands;  // CommandBit set of the commands that take it
};
inline constexpr BatchOption kBatchOptions[] = {
    {"--shard", "I/N", kRun},
    {"--shards", "N", kRun | kSlurm},
    {"--jobs", "J", kRun | kSlurm},
    {"--state", "DIR", kRun | kSlurm},
    {"--tessaly", "OPTION", kRun | kSlurm},
    {"--wait", nullptr, kSlurm},
    {"--json", nullptr, kReport},
};

struct ParsedBatchLine {
  BatchRequest request;
  std::string subject;  // on a refusal: the argument or option at fault
  std::string problem;  // on a refusal: what is wrong with it; empty when the line was accepted
};

// Reads argv (argv[0] is the program). A refused line leaves problem set; the caller tells the user and
// exits with 2.
ParsedBatchLine ParseBatchLine(const std::vector<std::string>& args);

// Checks options meant for tessaly against its own option table: every token is a known option with its
// value, none asks for page counting, and nothing is left over that tessaly would take for a file. Empty when
// they are fine, else what is wrong (subject: the token).
std::string CheckTessalyOptions(const std::vector<std::string>& args, std::string& subject);

// The usage text, "tessaly-batch --help".
const char* BatchUsage();

}  // namespace batch
