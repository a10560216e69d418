// The progress line of a long run: on a terminal it rewrites itself, makes way for every other line and is
// cleared at the end; on a pipe, or with -debug, it never appears.
//
// A run is made long without large inputs: the test stops the program for 1.3 seconds (SIGSTOP, SIGCONT)
// as soon as it tells about the list's first file, which cannot be read, while many files are still to go.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

// Enough files after the first that the run is still going when the test, reading behind the program on a
// loaded machine, stops it: a stop that lands after the last file would leave nothing to draw.
constexpr int kListedFiles = 80;

// bad.png and worse.png hold no picture; the list names bad.png first, worse.png in the middle, and good
// pictures around it, the last file good.
struct ListedRun {
  testsupport::TempDir dir;
  ListedRun() {
    std::string list = "bad.png\n";
    EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("bad.png"), "no picture"));
    EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("worse.png"), "no picture either"));
    for (int i = 1; i < kListedFiles - 1; ++i) {
      const std::string name = "p" + std::to_string(i) + ".png";
      EXPECT_TRUE(WritePng(dir.File(name), 64, 64, Colour{i * 10, 0, 255 - i * 10}, 0));
      list += name + "\n";
      if (i == kListedFiles / 2) list += "worse.png\n";
    }
    EXPECT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));
  }
};

struct Seen {
  std::string text;  // standard output and standard error as they arrived, in one stream
  int exitCode = -1;
  bool stoppedMidRun = false;  // false when the run had ended before the stop could take it
};

// Runs tessaly in workingDir with standard output and error on one pseudo-terminal (or one pipe), stops it for
// 1.3 seconds once it has written `stopAfter`, and gives everything it wrote.
Seen RunStoppedOnce(const std::vector<std::string>& args, const std::string& workingDir, bool onTerminal,
                    const std::string& stopAfter) {
  Seen seen;
  int reader = -1;
  pid_t pid = -1;
  if (onTerminal) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    pid = forkpty(&reader, nullptr, nullptr, &size);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return seen;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
    } else {
      close(fds[1]);
      reader = fds[0];
    }
  }
  if (pid == 0) {
    if (chdir(workingDir.c_str()) != 0) _exit(127);
    testsupport::ExecInChild(testsupport::TessalyBinary(), args);
  }
  if (pid < 0) return seen;
  bool stopped = false;
  bool exited = false;
  int status = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n <= 0) break;  // end of the pipe, or EIO on the terminal once the program has gone
    seen.text.append(buffer, static_cast<size_t>(n));
    if (!stopped && seen.text.find(stopAfter) != std::string::npos) {
      stopped = true;
      kill(pid, SIGSTOP);
      // Either the program is stopped now, or it had already ended.
      waitpid(pid, &status, WUNTRACED);
      exited = !WIFSTOPPED(status);
      seen.stoppedMidRun = !exited;
      if (!exited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        kill(pid, SIGCONT);
      }
    }
  }
  close(reader);
  if (!exited) waitpid(pid, &status, 0);
  seen.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(stopped) << "the run never wrote " << stopAfter;
  return seen;
}

// The same, again (three times at most) when the program was so quick that it had ended before the stop.
Seen RunLong(const std::vector<std::string>& args, const std::string& workingDir, bool onTerminal) {
  Seen seen;
  for (int attempt = 0; attempt < 3 && !seen.stoppedMidRun; ++attempt) {
    seen = RunStoppedOnce(args, workingDir, onTerminal, "tessaly: bad.png: ");
  }
  EXPECT_TRUE(seen.stoppedMidRun) << "every run ended before it could be stopped";
  return seen;
}

// The text with every progress line and every clearing of it taken out.
std::string WithoutProgress(const std::string& text) {
  return std::regex_replace(text, std::regex("\r[^\r\n]*\033\\[K"), "");
}

TEST(Progress, OnATerminalOneLineRewritesItselfMakesWayForOtherLinesAndIsClearedAtTheEnd) {
  testsupport::ScopedStateHome home;
  ListedRun run;
  // A missing watermark file also puts a line on standard output for every page.
  const Seen seen = RunLong({"-watermarkfile", "none.ini", "list.txt", "out.xps"}, run.dir.path(), true);
  const std::string& text = seen.text;
  EXPECT_EQ(seen.exitCode, 1) << text;

  // Nothing before the stop (the first second); after it, the files done of the total, the pages written,
  // the elapsed time and the current file.
  const std::regex drawn("\r[0-9]+/" + std::to_string(kListedFiles) +
                         " files, [0-9]+ pages?, 0:0[1-9]  (bad|worse|p[0-9]+)\\.png\033\\[K");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(text, first, drawn)) << text;
  EXPECT_LT(text.find("tessaly: bad.png: "), static_cast<size_t>(first.position(0))) << text;

  // A drawn line is followed only by its next drawing or its clearing: no other text lands behind it.
  for (size_t at = text.find("\033[K"); at != std::string::npos; at = text.find("\033[K", at + 1)) {
    const bool clearing = at > 0 && text[at - 1] == '\r';
    if (!clearing && at + 3 < text.size()) {
      EXPECT_EQ(text[at + 3], '\r') << "after byte " << at << ":\n" << text;
    }
  }
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "the line is cleared at the end";

  // Taken out, the progress leaves exactly the lines of the run, each whole on a line of its own.
  const std::string plain = WithoutProgress(text);
  EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
  EXPECT_NE(plain.find("\r\ntessaly: worse.png: no decoder accepts its content"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\r\nCan't locate \"" + run.dir.File("none.ini") + "\" file.\r\n"), std::string::npos)
      << plain;
  for (size_t at = plain.find('\r'); at != std::string::npos; at = plain.find('\r', at + 1)) {
    EXPECT_EQ(plain[at + 1], '\n') << "a stray carriage return at byte " << at << ":\n" << plain;
  }
}

TEST(Progress, NothingOfItOnAPipeOrWithDebug) {
  for (const bool onTerminal : {false, true}) {
    SCOPED_TRACE(onTerminal ? "-debug on a terminal" : "a pipe");
    testsupport::ScopedStateHome home;
    ListedRun run;
    std::vector<std::string> args{"list.txt", "out.xps"};
    if (onTerminal) args.insert(args.begin(), "-debug");
    const Seen seen = RunLong(args, run.dir.path(), onTerminal);
    EXPECT_EQ(seen.exitCode, 1);
    EXPECT_EQ(seen.text.find(" files, "), std::string::npos) << seen.text;
    EXPECT_EQ(seen.text.find('\033'), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find("tessaly: worse.png: "), std::string::npos) << seen.text;
  }
}

}  // namespace
}  // namespace e2e
