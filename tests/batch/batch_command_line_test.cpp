// What tessaly-batch accepts on its command line, and what it refuses with a line naming the argument.
#include "app/batch/batch_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace batch {
namespace {

// One accepted command line and the request it must parse into. The rows expect -1 for shardIndex
// and 0 for shardCount and jobs whenever the option is absent.
struct AcceptedCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  BatchCommand command;
  int shardIndex, shardCount, jobs;
  std::vector<std::string> tessalyArgs, sbatchArgs;
};

// --shards alone sets a count and leaves the index at -1. Options may come before or after the
// operands. After --, every word goes to tessaly for run and to sbatch for slurm, while --tessaly
// hands over one word at a time.
TEST(BatchCommandLine, AcceptsEachCommandWithItsOptions) {
  // name | arguments | command | --shard I | N | --jobs | tessaly options | sbatch options
  const AcceptedCase kCases[] = {
      {"plain run", {"run", "list.txt", "out"}, BatchCommand::Run, -1, 0, 0, {}, {}},
      {"shard and jobs", {"run", "list.txt", "out", "--shard", "2/4", "--jobs", "3"}, BatchCommand::Run, 2, 4, 3, {}, {}},
      {"options first", {"run", "--jobs", "1", "list.txt", "out"}, BatchCommand::Run, -1, 0, 1, {}, {}},
      {"count for an indexed job", {"run", "l", "o", "--shards", "8"}, BatchCommand::Run, -1, 8, 0, {}, {}},
      {"tessaly options after --", {"run", "l", "o", "--", "-paper", "a4", "-wtext", "DRAFT COPY"}, BatchCommand::Run,
       -1, 0, 0, {"-paper", "a4", "-wtext", "DRAFT COPY"}, {}},
      {"tessaly options one by one", {"run", "l", "o", "--tessaly", "-paper", "--tessaly", "9"}, BatchCommand::Run, -1,
       0, 0, {"-paper", "9"}, {}},
      {"report", {"report", "out", "--json"}, BatchCommand::Report, -1, 0, 0, {}, {}},
      {"slurm with sbatch options", {"slurm", "l", "o", "--shards", "4", "--wait", "--", "--partition=x", "-t", "5"},
       BatchCommand::Slurm, -1, 4, 0, {}, {"--partition=x", "-t", "5"}},
      {"help", {"--help"}, BatchCommand::Help, -1, 0, 0, {}, {}},
      {"version", {"--version"}, BatchCommand::Version, -1, 0, 0, {}, {}},
  };
  for (const AcceptedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // ParseBatchLine takes the whole argv, program name first, the way main receives it.
    std::vector<std::string> args{"tessaly-batch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParsedBatchLine parsed = ParseBatchLine(args);
    // The ASSERT ends the whole test at the first refused row, and it streams the subject the
    // parser blamed so the failure shows it.
    ASSERT_EQ(parsed.problem, "") << parsed.subject;
    EXPECT_EQ(parsed.request.command, c.command);
    EXPECT_EQ(parsed.request.shardIndex, c.shardIndex);
    EXPECT_EQ(parsed.request.shardCount, c.shardCount);
    EXPECT_EQ(parsed.request.jobs, c.jobs);
    EXPECT_EQ(parsed.request.tessalyArgs, c.tessalyArgs);
    EXPECT_EQ(parsed.request.sbatchArgs, c.sbatchArgs);
  }
  // --wait is accepted after slurm in the table above, but after run it must be refused by name.
  const ParsedBatchLine run = ParseBatchLine({"tessaly-batch", "run", "list.txt", "out", "--wait"});
  EXPECT_EQ(run.subject, "--wait") << "--wait belongs to slurm only";
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* subject;  // the argument the refusal names
};

// The subject is the command word when operands are missing or extra, tessaly-batch when no
// command is given, and the option itself for a bad or missing value. slurm without --shards names
// --shards. Words after -- are checked as tessaly options, so an unknown option, a missing value,
// a plain file name and -getpagecount are each refused by name.
TEST(BatchCommandLine, RefusesNamingTheArgumentAtFault) {
  const RefusedCase kCases[] = {
      {"no command", {}, "tessaly-batch"},
      {"unknown command", {"convert", "l", "o"}, "convert"},
      {"missing folder", {"run", "list.txt"}, "run"},
      {"one operand too many", {"report", "a", "b"}, "report"},
      {"shard not I/N", {"run", "l", "o", "--shard", "3"}, "--shard"},
      {"shard index not below the count", {"run", "l", "o", "--shard", "4/4"}, "--shard"},
      {"shard without a value", {"run", "l", "o", "--shard"}, "--shard"},
      {"zero jobs", {"run", "l", "o", "--jobs", "0"}, "--jobs"},
      {"jobs not a number", {"run", "l", "o", "--jobs", "two"}, "--jobs"},
      {"slurm without a count", {"slurm", "l", "o"}, "--shards"},
      {"unknown option", {"run", "l", "o", "--fast"}, "--fast"},
      {"empty list name", {"run", "", "o"}, "run"},
      {"tessaly option without its value", {"run", "l", "o", "--", "-paper"}, "-paper"},
      {"not a tessaly option", {"run", "l", "o", "--", "-colour", "red"}, "-colour"},
      {"a file among the tessaly options", {"run", "l", "o", "--", "extra.tif"}, "extra.tif"},
      {"page counting", {"run", "l", "o", "--", "-getpagecount"}, "-getpagecount"},
      {"report takes nothing for others", {"report", "o", "--", "x"}, "--"},
  };
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"tessaly-batch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParsedBatchLine parsed = ParseBatchLine(args);
    EXPECT_NE(parsed.problem, "");
    EXPECT_EQ(parsed.subject, c.subject) << parsed.problem;
  }
}

}  // namespace
}  // namespace batch
