#pragma once
// Starting other programs with an argument vector (posix_spawn), never through a shell, so no file name is
// ever parsed as shell text. Standard input is /dev/null; the child inherits no other descriptor of ours.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace batch {

// Starts args[0] (a path; looked up on PATH when it has no '/'). outFd and errFd become the child's standard
// output and error; -1 means /dev/null. environment holds "NAME=value" entries. Returns the pid, or -1 with
// error set to the errno value.
pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& environment, int outFd,
                 int errFd, int& error);

// Waits for the child and returns its wait status.
int WaitForChild(pid_t pid);

// This process's environment with the given variables set (replacing any of the same name).
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& variables);

}  // namespace batch
