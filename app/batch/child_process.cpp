/*
 * Wraps posix_spawnp and waitpid for starting and reaping a child, and builds a child's
 * environment from this process's own. StartChild points argv and envp into the caller's strings,
 * sets up the three standard descriptors as spawn file actions, and passes the spawn result back
 * through its return value and error.
 */
#include "app/batch/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace batch {

pid_t StartChild(const std::vector<std::string>& args, const std::vector<std::string>& environment, int outFd,
                 int errFd, int& error) {
  std::vector<char*> argv, envp;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 reads /dev/null, so a child cannot wait for input on our terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, which is why it is handed back
  // through error.
  error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is retried; any other failure returns -1.
    if (errno != EINTR) return -1;
  }
  return status;
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text up to the first '='; an entry without one is compared as a whole.
    if (variables.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  // The given variables follow the inherited ones, in the map's sorted name order.
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace batch
