#pragma once
// Runs a program to completion and captures what it wrote, for end-to-end tests of the binary and of the
// independent XPS readers.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // 0..255, or -1 when the program could not be run or died of a signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// argv[0] is the program (looked up on PATH when it has no '/'). extraEnv entries are set in the child only.
// Standard input is empty.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extraEnv = {},
                         const std::string& workingDir = "");

// In a forked child: runs `program` with `args` in place of the child (argv[0] is the program), or ends the
// child with status 127 when it cannot be run.
[[noreturn]] void ExecInChild(const std::string& program, const std::vector<std::string>& args);

// Path of the built tessaly executable.
std::string TessalyBinary();

}  // namespace testsupport
