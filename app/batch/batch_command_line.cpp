/*
 * Turns the argument vector of tessaly-batch into a BatchRequest, or into a refusal naming the
 * token at fault and what is wrong with it. ParseBatchLine reads the command word at args[1], then
 * walks the remaining tokens, looking each option up in kBatchOptions filtered by the command's
 * bit and collecting bare words as operands until "--". After the whole line is read it checks the
 * operand count and the slurm shard count. It then hands the tessaly options to
 * CheckTessalyOptions, which runs them through tessaly's own option parser on a throwaway settings
 * record.
 */
#include "app/batch/batch_command_line.h"

#include <cstdlib>
#include <cstring>

#include "app/option_table.h"

namespace batch {

namespace {

const char kUsage[] =
    "Usage: tessaly-batch run LIST OUTDIR [--shard I/N | --shards N] [--jobs J] [--state DIR]\n"
    "                         [--tessaly OPTION]... [-- TESSALY-OPTIONS]\n"
    "       tessaly-batch report OUTDIR [--json]\n"
    "       tessaly-batch slurm LIST OUTDIR --shards N [--jobs J] [--state DIR] [--wait]\n"
    "                           [--tessaly OPTION]... [-- SBATCH-OPTIONS]\n"
    "       tessaly-batch --help | --version\n"
    "\n"
    "Converts every image file named in LIST (one path a line) into its own XPS document under OUTDIR,\n"
    "keeping each input's folders relative to the inputs' common folder, with J tessaly runs at once.\n"
    "Entry k of the list belongs to shard k mod N; the shard comes from --shard, from Slurm's\n"
    "SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT, or from JOB_COMPLETION_INDEX with --shards N.\n"
    "An input whose document was made from it by an earlier run is skipped. Each shard appends one JSON\n"
    "line per input to OUTDIR/.tessaly-batch/report-<shard>.jsonl; 'report' merges them.\n"
    "Exit status: 0 when every input has its document, 1 when some failed, 2 for a usage error.\n";

// A whole decimal number in [low, high]; false for anything else.
bool ParseCount(const std::string& text, int low, int high, int& value) {
  // The nine-digit cap keeps every accepted text below one billion, so strtol cannot overflow and
  // the cast to int is exact; signs, spaces and an empty text fail the digit test.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

constexpr int kMostShards = 1000000;
constexpr int kMostJobs = 4096;

// Takes the record by value, so whatever was filled in before the refusal comes back with it;
// callers tell a refusal by a non-empty problem.
ParsedBatchLine Refuse(ParsedBatchLine parsed, std::string subject, std::string problem) {
  parsed.subject = std::move(subject);
  parsed.problem = std::move(problem);
  return parsed;
}

}  // namespace

const char* BatchUsage() { return kUsage; }

ParsedBatchLine ParseBatchLine(const std::vector<std::string>& args) {
  ParsedBatchLine parsed;
  BatchRequest& request = parsed.request;
  if (args.size() < 2) return Refuse(parsed, "tessaly-batch", "a command is missing (run, report or slurm)");
  const std::string& word = args[1];
  if (word == "--help" || word == "-h") {
    request.command = BatchCommand::Help;
    return parsed;
  }
  if (word == "--version") {
    request.command = BatchCommand::Version;
    return parsed;
  }
  size_t operandsWanted = 0;
  if (word == "run") {
    request.command = BatchCommand::Run;
    operandsWanted = 2;
  } else if (word == "report") {
    request.command = BatchCommand::Report;
    operandsWanted = 1;
  } else if (word == "slurm") {
    request.command = BatchCommand::Slurm;
    operandsWanted = 2;
  } else {
    return Refuse(parsed, word, "not a command; the commands are run, report and slurm");
  }
  const BatchCommand command = request.command;
  const bool converts = command == BatchCommand::Run || command == BatchCommand::Slurm;

  // The bit of this command is matched against each row's commands set below, so an option of
  // another command (--json under run, say) is not found and is refused.
  const unsigned commandBit = command == BatchCommand::Run ? kRun : command == BatchCommand::Report ? kReport : kSlurm;
  std::vector<std::string> operands;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after it goes to tessaly (run) or to sbatch (slurm), untouched.
      if (!converts) return Refuse(parsed, arg, "report takes no options for other programs");
      std::vector<std::string>& rest = command == BatchCommand::Run ? request.tessalyArgs : request.sbatchArgs;
      // Every token after the "--" is appended in order, including any further "--", and the loop
      // stops.
      rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // A lone "-" and any word not starting with '-' count as operands; operands and options may be
    // mixed in any order.
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    const BatchOption* option = nullptr;
    for (const BatchOption& row : kBatchOptions) {
      if (arg == row.name && (row.commands & commandBit) != 0) option = &row;
    }
    if (option == nullptr) {
      return Refuse(parsed, arg, "not an option of tessaly-batch " + word + "; see tessaly-batch --help");
    }
    std::string value;
    if (option->value != nullptr) {
      if (i + 1 >= args.size()) return Refuse(parsed, arg, std::string("needs a value, ") + option->value);
      // The next token is taken as the value whatever it looks like, so "--jobs --wait" sets no
      // switch and fails the number check instead.
      value = args[++i];
    }
    if (arg == "--json") {
      request.json = true;
    } else if (arg == "--wait") {
      request.wait = true;
    } else if (arg == "--shard") {
      const size_t slash = value.find('/');
      int index = 0, count = 0;
      // Example: "3/8" gives index 3 and count 8; "8/8" is refused because the index must be below
      // the count, and "3/" or "/8" fail ParseCount on the empty side.
      if (slash == std::string::npos || !ParseCount(value.substr(0, slash), 0, kMostShards, index) ||
          !ParseCount(value.substr(slash + 1), 1, kMostShards, count) || index >= count) {
        return Refuse(parsed, arg, "'" + value + "' is not I/N with 0 <= I < N, for example 0/4");
      }
      request.shardIndex = index;
      request.shardCount = count;
    } else if (arg == "--shards") {
      // --shards sets only the count and keeps any index from an earlier --shard; a later option
      // of either kind overwrites the count.
      if (!ParseCount(value, 1, kMostShards, request.shardCount)) {
        return Refuse(parsed, arg, "needs a number of shards from 1 to 1000000");
      }
    } else if (arg == "--jobs") {
      if (!ParseCount(value, 1, kMostJobs, request.jobs)) {
        return Refuse(parsed, arg, "needs a number of tessaly runs at once, from 1 to 4096");
      }
    } else if (arg == "--state") {
      if (value.empty()) return Refuse(parsed, arg, "needs a folder");
      request.stateHome = value;
    } else if (arg == "--tessaly") {
      // Repeated --tessaly options accumulate in order, ahead of anything given after "--".
      request.tessalyArgs.push_back(value);
    }
  }
  if (operands.size() != operandsWanted) {
    return Refuse(parsed, word,
                  operandsWanted == 1 ? "takes one folder, OUTDIR" : "takes a list file and a folder, LIST OUTDIR");
  }
  for (const std::string& operand : operands) {
    if (operand.empty()) return Refuse(parsed, word, "an empty argument names no file");
  }
  if (operandsWanted == 2) {
    request.listPath = operands[0];
    request.outDir = operands[1];
  } else {
    request.outDir = operands[0];
  }
  if (command == BatchCommand::Slurm && request.shardCount == 0) {
    return Refuse(parsed, "--shards", "slurm needs the number of array tasks, --shards N");
  }
  if (converts) {
    std::string subject;
    // Runs for run and slurm alike, so under run the tokens after "--" are checked too; under
    // slurm those went to sbatchArgs and are not checked here.
    const std::string problem = CheckTessalyOptions(request.tessalyArgs, subject);
    if (!problem.empty()) return Refuse(parsed, subject, problem);
  }
  return parsed;
}

std::string CheckTessalyOptions(const std::vector<std::string>& args, std::string& subject) {
  // With no options there is nothing to check, and the parser is never called.
  if (args.empty()) return "";
  static app::RunSettings scratch;
  // The settings record is cleared before each check so a page-count flag from an earlier call
  // cannot carry into this one.
  std::memset(&scratch, 0, sizeof scratch);
  app::OptionTable table = app::MakeOptionTable(scratch);
  // The parser takes a C argument vector: a program name at index 0, writable strings and a
  // closing null; the copies own the characters argv points into and must outlive the call.
  std::vector<std::string> copies{"tessaly"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  int count = static_cast<int>(copies.size());
  if (ParseOptions(table.data(), count, argv.data()) == 0) {
    // The parser says only that some value was missing or bad; name the last option, the usual culprit.
    subject = args.back();
    return "a tessaly option lacks its value or has an invalid one";
  }
  // After parsing, the code takes a count above one as tokens the parser left over, with argv[1]
  // the first of them.
  if (count > 1) {
    subject = argv[1];
    return "not a tessaly option; tessaly-batch names the input and output files itself";
  }
  if (scratch.getPageCount != 0) {
    subject = "-getpagecount";
    return "counts pages instead of converting; tessaly-batch only converts";
  }
  return "";
}

}  // namespace batch
