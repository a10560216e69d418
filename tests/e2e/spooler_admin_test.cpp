// tessaly-spooler as a user runs it: its changes as the next tessaly run sees them, its refusals, and its
// changes made while conversions run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

using testsupport::ProcessResult;
using testsupport::RenderedPage;
using testsupport::Rgb;

std::string AdminBinary() { return testsupport::TessalyBinary() + "-spooler"; }

ProcessResult Admin(std::vector<std::string> args) {
  args.insert(args.begin(), AdminBinary());
  return testsupport::RunProcess(args);
}

// Runs a command that must succeed and gives its standard output.
std::string AdminOk(const std::vector<std::string>& args) {
  ProcessResult r = Admin(args);
  EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.out << r.err;
  EXPECT_EQ(r.err, "") << args[0];
  return r.out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The "name" values of a JSON listing, in order (names here hold no quote or backslash).
std::vector<std::string> QuotedNames(const std::string& json) {
  std::vector<std::string> names;
  for (size_t at = json.find("\"name\":\""); at != std::string::npos; at = json.find("\"name\":\"", at)) {
    at += 8;
    size_t end = json.find('"', at);
    names.push_back(json.substr(at, end - at));
  }
  if (names.empty() && json.rfind("[\"", 0) == 0) {
    // A plain array of strings: ["a","b"]
    for (size_t at = 1; at < json.size() && json[at] == '"'; ) {
      size_t end = json.find('"', at + 1);
      names.push_back(json.substr(at + 1, end - at - 1));
      at = end + 2;
    }
  }
  return names;
}

constexpr const char* kMissing = "Your system hasn't \"%s\" installed, please install this printer to try again.\n";

std::string MissingPrinterLine(const std::string& name) {
  char line[256];
  std::snprintf(line, sizeof line, kMissing, name.c_str());
  return line;
}

std::string IntegrityCheck(const std::string& stateHome);

struct Seen {
  std::string text;  // standard output and error as the terminal showed them
  int exitCode = -1;
};

// Runs tessaly-spooler on a pseudo-terminal and types `input` once it has asked ("[y/N] ").
Seen AdminOnTerminal(const std::vector<std::string>& args, const std::string& input) {
  Seen seen;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) testsupport::ExecInChild(AdminBinary(), args);
  if (pid < 0) return seen;
  bool typed = false;
  char buffer[1024];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
    seen.text.append(buffer, static_cast<size_t>(n));
    if (!typed && Contains(seen.text, "[y/N] ")) {
      typed = write(terminal, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  seen.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(typed) << seen.text;
  // What was typed is echoed; only the program's own output is compared.
  if (input != "\x04") {
    size_t echoed = seen.text.find("[y/N] ") + 6;
    if (seen.text.compare(echoed, input.size() - 1, input, 0, input.size() - 1) == 0) {
      seen.text.erase(echoed, input.size() - 1);
    }
  }
  return seen;
}

TEST(SpoolerAdmin, AddedPrinterPrintsAtItsResolutionInsideItsMargins) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  EXPECT_EQ(AdminOk({"start"}), "spooler: running (started)\nstate home: " + home.path() + "\n");
  EXPECT_EQ(AdminOk({"add-printer", "Admin Test", "--dpi", "300", "--margins", "0.25in", "--paper", "Letter",
                     "--comment", "quarter inch all round"}),
            "Added printer \"Admin Test\".\n");
  EXPECT_TRUE(Contains(AdminOk({"printers", "--json"}),
                       "{\"name\":\"Admin Test\",\"builtIn\":false,\"driver\":\"Microsoft XPS Document Writer v4\","
                       "\"port\":\"PORTPROMPT:\",\"comment\":\"quarter inch all round\",\"dpi\":300,"
                       "\"marginsMm\":{\"left\":6.35,\"top\":6.35,\"right\":6.35,\"bottom\":6.35},"
                       "\"paper\":{\"name\":\"Letter\",\"widthMm\":215.9,\"lengthMm\":279.4,"
                       "\"orientation\":\"portrait\"},\"ocr\":null}"));
  EXPECT_TRUE(Contains(AdminOk({"printers"}),
                       "Admin Test\n  driver:     Microsoft XPS Document Writer v4\n  port:       PORTPROMPT:\n"
                       "  resolution: 300 dpi\n  margins:    6.35 mm all round\n"
                       "  paper:      Letter, 215.9 x 279.4 mm\n  comment:    quarter inch all round\n"));

  // The printable area of a Letter page at 300 dpi less a quarter inch all round: 2400 x 3150 dots, drawn
  // from the printable area's corner. The name is matched as the spooler matches it.
  ASSERT_TRUE(WritePng(dir.File("in.png"), 240, 315, {30, 60, 200}, 30));
  ProcessResult r = RunTessaly({"-printer", "ADMIN test", "-paper", "1", "-width", "2400", "-height", "3150",
                                dir.File("in.png")});
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string xps = dir.File("in.xps");
  EXPECT_TRUE(testsupport::CheckXps(xps));
  PageSize size = PageSizeOf(xps, 1);
  EXPECT_NEAR(size.width, FromInches(8.5), 0.2);
  EXPECT_NEAR(size.height, FromInches(11), 0.2);
  // At 60 dpi the ink must span 0.25 in to 8.25 in across and 0.25 in to 10.75 in down.
  ForBothReaders(xps, 1, 60, [](const RenderedPage& rendered) {
    testsupport::PixelRect ink = rendered.BoundsOf(Rgb(30, 60, 200), 12);
    EXPECT_NEAR(ink.left, 15, 1.5);
    EXPECT_NEAR(ink.top, 15, 1.5);
    EXPECT_NEAR(ink.right, 495, 1.5);
    EXPECT_NEAR(ink.bottom, 645, 1.5);
  });

  // Both programs change the same defaults: the run's -paper is what tessaly-spooler shows, and the other way.
  ASSERT_EQ(RunTessaly({"-printer", "Admin Test", "-paper", "11x17in", dir.File("in.png")}).exitCode, 1);
  EXPECT_EQ(AdminOk({"defaults", "Admin Test", "--json"}),
            "{\"printer\":\"Admin Test\",\"paper\":{\"name\":\"custom\",\"widthMm\":279.4,\"lengthMm\":431.8,"
            "\"orientation\":\"portrait\"},\"userPaper\":null}\n");
  EXPECT_EQ(AdminOk({"defaults", "admin test", "--paper", "A4"}),
            "Admin Test\n  paper:          A4, 210 x 297 mm\n"
            "  your own paper: none (the printer's default applies)\n");
}

TEST(SpoolerAdmin, SetPrinterChangesInPlaceAndNumbersShowAsTyped) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("in.png"), 40, 40, {200, 30, 30}, 10));
  AdminOk({"start"});
  // arguments, standard output expected (whole, or a part of it when `part`)
  struct Step {
    std::vector<std::string> args;
    std::string out;
    bool part = false;
  };
  const Step kSteps[] = {
      {{"add-printer", "Office", "--margins", "10mm", "--comment", "front desk"}, "Added printer \"Office\".\n"},
      {{"printers"}, "Office\n  driver:     Microsoft XPS Document Writer v4\n  port:       PORTPROMPT:\n"
                     "  resolution: 600 dpi\n  margins:    10 mm all round\n", true},
      {{"set-printer", "office", "--dpi", "300", "--margins", "0.25IN", "--comment", "back", "--rename", "Front Desk"},
       "Changed printer \"Office\", now named \"Front Desk\".\n"},
      {{"printers", "--json"},
       "{\"name\":\"Front Desk\",\"builtIn\":false,\"driver\":\"Microsoft XPS Document Writer v4\","
       "\"port\":\"PORTPROMPT:\",\"comment\":\"back\",\"dpi\":300,"
       "\"marginsMm\":{\"left\":6.35,\"top\":6.35,\"right\":6.35,\"bottom\":6.35},", true},
      {{"set-printer", "FRONT DESK", "--margins", "1cm,5mm,1CM,5MM", "--json"},
       "{\"changed\":\"Front Desk\",\"name\":\"Front Desk\"}\n"},
      {{"printers"}, "  margins:    10 mm left, 5 mm top, 10 mm right, 5 mm bottom\n", true},
      {{"set-printer", "Front Desk", "--rename", "front desk"}, "Changed printer \"Front Desk\", now named \"front desk\".\n"},
      {{"set-printer", "microsoft xps document writer", "--comment", "built in", "--dpi", "1200"},
       "Changed printer \"Microsoft XPS Document Writer\".\n"},
      {{"printers"}, "Microsoft XPS Document Writer (built-in)\n  driver:     Microsoft XPS Document Writer v4\n"
                     "  port:       PORTPROMPT:\n  resolution: 1200 dpi\n", true},
      {{"add-printer", "ünï"}, "Added printer \"ünï\".\n"},
      {{"defaults", "ÜNÏ"}, "ünï\n  paper:          ", true},
      {{"set-printer", "ÜNÏ", "--rename", "Ünï"}, "Changed printer \"ünï\", now named \"Ünï\".\n"},
      {{"papers"}, "Number  Name                             Size\n1       Letter                           215.9 x 279.4 mm\n", true},
      {{"papers"}, "\n9       A4                               210 x 297 mm\n", true},
      {{"papers", "--json"}, "{\"number\":9,\"name\":\"A4\",\"widthMm\":210,\"lengthMm\":297}", true},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.args[0] + " " + (step.args.size() > 1 ? step.args[1] : ""));
    std::string out = AdminOk(step.args);
    if (step.part) {
      EXPECT_TRUE(Contains(out, step.out)) << out;
    } else {
      EXPECT_EQ(out, step.out);
    }
  }
  EXPECT_FALSE(Contains(AdminOk({"papers"}), "Reserved")) << "numbers without a paper are not offered";

  // The converter sees the change on its next run: the old name is gone, the new one prints at 300 dpi.
  ProcessResult gone = RunTessaly({"-printer", "Office", dir.File("in.png")});
  EXPECT_EQ(gone.exitCode, 256 - 102);
  ProcessResult r = RunTessaly({"-printer", "FRONT DESK", "-paper", "9", dir.File("in.png")});
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NEAR(PageSizeOf(dir.File("in.xps"), 1).width, FromMm(210), FromMm(1));
  // A run without -paper leaves the user's own paper on the printer; a rename takes it along.
  r = RunTessaly({"-printer", "front desk", dir.File("in.png"), dir.File("own.xps")});
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  AdminOk({"set-printer", "front desk", "--rename", "Renamed Desk"});
  EXPECT_TRUE(Contains(AdminOk({"defaults", "renamed desk"}), "your own paper: Quillan ")) << "kept by the rename";
  EXPECT_EQ(IntegrityCheck(home.path()), "ok");
}

// Completes the word `cur` after "tessaly-spooler <words...>" in a real bash with the installed completion
// script, and checks that the one completion offered, run as the shell runs it, names `expected`. Prints
// "PASS" or what went wrong.
constexpr const char* kCompletionCheck = R"sh(
script=$1 expected=$2 cur=$3; shift 3
source "$script" || exit 3
spec=$(complete -p tessaly-spooler) || exit 4
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<< "$spec")
COMP_WORDS=(tessaly-spooler "$@" "$cur")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMPREPLY=()
"$function" tessaly-spooler "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
if (( ${#COMPREPLY[@]} != 1 )); then printf 'offered %d: %q\n' "${#COMPREPLY[@]}" "${COMPREPLY[@]}"; exit 0; fi
eval "set -- ${COMPREPLY[0]}"
if [[ ${!#} != "$expected" ]]; then printf 'completed %q, which is %q\n' "${COMPREPLY[0]}" "${!#}"; exit 0; fi
if ! eval "tessaly-spooler ${COMP_WORDS[*]:1:COMP_CWORD-1} ${COMPREPLY[0]} >/dev/null"; then
  printf 'running %q failed\n' "${COMPREPLY[0]}"; exit 0
fi
echo PASS
)sh";

TEST(SpoolerAdmin, CompletionCompletesEveryNameSoThatItRuns) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  AdminOk({"start"});
  for (const char* name : {"Quote\"Printer", "-Dash", "Semi;colon $(touch pwned)", "Spaced Name", "ünï", "Legacy"}) {
    AdminOk({"add-printer", "--", name});
  }
  // A name with a line break, as a registry made before such names were refused may hold.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home.path() + "/spooler.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE printers SET name = 'new' || char(10) || 'line' WHERE name = 'Legacy'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const std::string script = std::string(TESSALY_SOURCE_ROOT) + "/docs/tessaly-spooler.bash-completion";
  const std::string binaries = AdminBinary().substr(0, AdminBinary().rfind('/'));
  const std::map<std::string, std::string> env = {{"PATH", binaries + ":" + std::getenv("PATH")}};
  // expected name, word typed so far, words before it
  struct Case {
    std::string expected;
    std::string cur;
    std::vector<std::string> before;
  };
  const Case kCases[] = {
      {"Quote\"Printer", "Q", {"defaults", "--json"}},
      {"Quote\"Printer", "Quote\\\"", {"defaults"}},
      {"-Dash", "-D", {"defaults"}},
      {"-Dash", "-D", {"set-printer", "--comment", "x", "--"}},
      {"Semi;colon $(touch pwned)", "Semi", {"defaults"}},
      {"Spaced Name", "Sp", {"defaults"}},
      {"Spaced Name", "\"Sp", {"defaults"}},
      {"Spaced Name", "Spaced\\ N", {"defaults"}},
      {"ünï", "ü", {"defaults"}},
      {"new\nline", "new", {"defaults"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cur);
    std::vector<std::string> args = {"/bin/bash", "--norc", "-c", kCompletionCheck, "check", script, c.expected, c.cur};
    args.insert(args.end(), c.before.begin(), c.before.end());
    ProcessResult r = testsupport::RunProcess(args, env, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "PASS\n") << r.err;
  }
  EXPECT_TRUE(testsupport::ReadWholeFile(dir.File("pwned")).empty()) << "a name is never run as a command";
  EXPECT_TRUE(Contains(AdminOk({"printers"}), "Quote\"Printer\n")) << "the checks ran defaults, nothing else";
}

TEST(SpoolerAdmin, DeletedPrinterEndsTheNextRunAsMissing) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("in.png"), 40, 40, {200, 30, 30}, 10));
  AdminOk({"start"});
  AdminOk({"add-printer", "Gone Soon"});
  ASSERT_EQ(RunTessaly({"-printer", "Gone Soon", dir.File("in.png"), dir.File("first.xps")}).exitCode, 1);
  EXPECT_EQ(AdminOk({"delete-printer", "GONE SOON", "--json"}), "{\"deleted\":\"GONE SOON\"}\n");
  ProcessResult r = RunTessaly({"-printer", "Gone Soon", dir.File("in.png"), dir.File("second.xps")});
  EXPECT_EQ(r.exitCode, 256 - 102);
  EXPECT_EQ(r.out, MissingPrinterLine("Gone Soon"));
  EXPECT_FALSE(testsupport::ReadWholeFile(dir.File("first.xps")).empty());
  EXPECT_TRUE(testsupport::ReadWholeFile(dir.File("second.xps")).empty());
  EXPECT_FALSE(Contains(AdminOk({"printers"}), "Gone Soon"));
}

TEST(SpoolerAdmin, BuiltInPrinterIsResetNotDeleted) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("in.png"), 40, 40, {200, 30, 30}, 10));
  ASSERT_EQ(RunTessaly({"-paper", "11x17in", dir.File("in.png")}).exitCode, 1);
  EXPECT_TRUE(Contains(AdminOk({"defaults", "Microsoft XPS Document Writer"}), "paper:          custom, 279.4 x 431.8 mm"));

  ProcessResult refused = Admin({"delete-printer", "microsoft xps document writer"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tessaly-spooler: microsoft xps document writer: the built-in printer cannot be deleted; "
            "'tessaly-spooler defaults \"Microsoft XPS Document Writer\" --reset' resets its settings\n");

  std::string reset = AdminOk({"defaults", "Microsoft XPS Document Writer", "--reset", "--json"});
  EXPECT_TRUE(Contains(reset, "\"paper\":{\"name\":\"A4\",\"widthMm\":210,\"lengthMm\":297,") ||
              Contains(reset, "\"paper\":{\"name\":\"Letter\",\"widthMm\":215.9,\"lengthMm\":279.4,"))
      << reset << " (the driver's default per /etc/papersize)";
  EXPECT_EQ(RunTessaly({"-paper", "9", dir.File("in.png")}).exitCode, 1) << "the printer still prints";
}

TEST(SpoolerAdmin, PerPageFormsAreListedPrunedAndRecreated) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  // 100 x 50 and 50 x 100 pixels at 10 dpi (TIFF states it exactly): pages of 254 x 127 and 127 x 254 mm.
  ASSERT_TRUE(WriteTiff(dir.File("a.tif"), 100, 50, {{200, 30, 30}}, 10));
  ASSERT_TRUE(WriteTiff(dir.File("b.tif"), 50, 100, {{30, 200, 30}}, 10));
  ProcessResult run = RunTessaly({dir.File("*.tif"), dir.File("all.xps")});
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::string both = AdminOk({"forms", "--user", "--json"});
  const std::vector<std::string> names = QuotedNames(both);
  ASSERT_EQ(names.size(), 2u) << both;
  for (const std::string& name : names) EXPECT_EQ(name.rfind("Quillan ", 0), 0u) << name;
  EXPECT_FALSE(Contains(both, "\"builtIn\":true"));
  const std::string all = AdminOk({"forms"});
  EXPECT_TRUE(Contains(all, "210 x 297 mm  built-in\n"));
  EXPECT_TRUE(Contains(all, names[0] + "  ") && Contains(all, "  user\n"));
  // The last page's form is the user's own default paper, so it stays; the other is young.
  const std::string young = "added less than 60 seconds ago, so it may be a running conversion's ('--older-than' "
                            "to choose)";
  const std::string own = "your own paper for printer \"Microsoft XPS Document Writer\"";
  const std::string firstRun = AdminOk({"prune-forms"});
  EXPECT_EQ(firstRun.rfind("No per-page form to remove.\nKept 2 forms:\n", 0), 0u) << firstRun;
  EXPECT_TRUE(Contains(firstRun, ": " + young + "\n") && Contains(firstRun, ": " + own + "\n")) << firstRun;

  const std::string dry = AdminOk({"prune-forms", "--older-than", "0", "--dry-run"});
  EXPECT_EQ(dry.rfind("Would remove 1 form:\n  Quillan ", 0), 0u) << dry;
  EXPECT_TRUE(Contains(dry, "Would keep 1 form:\n  Quillan ") && Contains(dry, ": " + own + "\n")) << dry;
  EXPECT_EQ(AdminOk({"forms", "--user", "--json"}), both) << "a dry run removes nothing";

  const std::string removed = AdminOk({"prune-forms", "--older-than", "0", "--json"});
  ASSERT_EQ(removed.rfind("{\"dryRun\":false,\"removed\":[\"", 0), 0u) << removed;
  const size_t nameAt = removed.find('[') + 2;
  const std::string gone = removed.substr(nameAt, removed.find('"', nameAt) - nameAt);
  const std::string kept = gone == names[0] ? names[1] : names[0];
  EXPECT_TRUE(Contains(removed, "\"kept\":[{\"name\":\"" + kept + "\",\"reason\":\"your own paper for printer "
                                "\\\"Microsoft XPS Document Writer\\\"\"}]}\n"))
      << removed;
  EXPECT_EQ(QuotedNames(AdminOk({"forms", "--user", "--json"})), std::vector<std::string>{kept});
  EXPECT_TRUE(Contains(AdminOk({"defaults", "Microsoft XPS Document Writer"}), "your own paper: " + kept + ", "));

  run = RunTessaly({dir.File("*.tif"), dir.File("again.xps")});
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(AdminOk({"forms", "--user", "--json"}), both) << "the run registered what it needed again";
  const std::string xps = dir.File("again.xps");
  ASSERT_EQ(PageCount(xps), 2);
  EXPECT_NEAR(PageSizeOf(xps, 1).width, FromMm(254), FromMm(1.5)) << "whole millimetres, cut toward zero";
  EXPECT_NEAR(PageSizeOf(xps, 2).width, FromMm(127), FromMm(1.5));
}

TEST(SpoolerAdmin, ServiceStatusStartStopAndReset) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  ASSERT_TRUE(WritePng(dir.File("in.png"), 40, 40, {200, 30, 30}, 10));
  EXPECT_EQ(AdminOk({"status", "--json"}),
            "{\"service\":\"spooler\",\"state\":\"stopped\",\"stateHome\":\"" + home.path() + "\"}\n");
  ProcessResult notRunning = Admin({"printers"});
  EXPECT_EQ(notRunning.exitCode, 1);
  EXPECT_EQ(notRunning.err, "tessaly-spooler: printers: the spooler is not running ('tessaly-spooler start' starts it)\n");

  EXPECT_TRUE(Contains(AdminOk({"start"}), "spooler: running (started)\n"));
  EXPECT_TRUE(Contains(AdminOk({"start"}), "spooler: running (already running)\n"));
  AdminOk({"add-printer", "Kept"});
  EXPECT_TRUE(Contains(AdminOk({"stop", "--json"}), "\"state\":\"stopped\",\"change\":\"stopped\""));
  EXPECT_TRUE(Contains(AdminOk({"stop"}), "spooler: stopped (already stopped)\n"));
  ProcessResult run = RunTessaly({"-printer", "Kept", dir.File("in.png")});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "StartService SUCCESS.\n") << "a stopped spooler is started again, its printers kept";

  // An answer from a pipe is nobody's: refused, naming --yes, and nothing is asked.
  ProcessResult piped = testsupport::RunProcess({"/bin/sh", "-c", "echo y | \"$0\" reset", AdminBinary()});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(piped.err, "tessaly-spooler: reset: standard input is not a terminal to ask on; 'tessaly-spooler "
                       "reset --yes' resets without asking\n");
  EXPECT_TRUE(Contains(AdminOk({"printers"}), "Kept\n"));

  // On a terminal it asks; the end of input is no, and the refusal has a line of its own.
  Seen noAnswer = AdminOnTerminal({"reset"}, "\x04");
  EXPECT_EQ(noAnswer.exitCode, 1);
  EXPECT_TRUE(Contains(noAnswer.text, "[y/N] \r\ntessaly-spooler: reset: not confirmed; nothing changed\r\n"))
      << noAnswer.text;
  EXPECT_TRUE(Contains(AdminOk({"printers"}), "Kept\n"));
  Seen confirmed = AdminOnTerminal({"reset"}, "y\n");
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.text;
  EXPECT_TRUE(Contains(confirmed.text, "is reset;"));
  EXPECT_TRUE(Contains(AdminOk({"status"}), "spooler: stopped\n"));
  run = RunTessaly({"-printer", "Kept", dir.File("in.png")});
  EXPECT_EQ(run.exitCode, 256 - 102);
  EXPECT_EQ(run.out, "StartService SUCCESS.\n" + MissingPrinterLine("Kept")) << "as in a fresh state home";
  EXPECT_EQ(AdminOk({"reset", "--yes", "--json"}), "{\"reset\":\"" + home.path() + "\"}\n");
}

TEST(SpoolerAdmin, RefusalsAreOneLineOnStandardError) {
  testsupport::ScopedStateHome home;
  AdminOk({"start"});
  AdminOk({"add-printer", "Existing", "--paper", "9"});
  AdminOk({"add-printer", "ünï"});
  AdminOk({"add-printer", "Wide Margins", "--paper", "9", "--margins", "100mm"});
  // arguments, exit status, standard error
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case kCases[] = {
      {{"frobnicate"}, 2, "frobnicate: unknown command; 'tessaly-spooler --help' lists them"},
      {{"add-printer"}, 2, "add-printer: needs a printer name"},
      {{"delete-form"}, 2, "delete-form: needs a form name"},
      {{"printers", "extra"}, 2, "extra: unexpected argument to 'printers'"},
      {{"forms", "--dpi", "3"}, 2, "--dpi: not an option of 'forms'"},
      {{"printers", "--json=yes"}, 2, "--json: takes no value"},
      {{"printers", "--colour"}, 2, "--colour: unknown option"},
      {{"add-printer", "X", "--dpi"}, 2, "--dpi: needs a value"},
      {{"add-printer", "X", "--dpi", "300", "--dpi=600"}, 2, "--dpi: given twice"},
      {{"add-printer", "X", "--dpi", "fast"}, 2, "--dpi: 'fast' is not a resolution from 72 to 2400 dots per inch"},
      {{"add-printer", "X", "--dpi=9600"}, 2, "--dpi: '9600' is not a resolution from 72 to 2400 dots per inch"},
      {{"add-printer", "X", "--margins", "0.25"},
       2,
       "--margins: '0.25' is not one margin or four (left,top,right,bottom), each a number with a unit mm, cm, in "
       "or pt"},
      {{"add-printer", "X", "--margins", "1mm,2mm"},
       2,
       "--margins: '1mm,2mm' is not one margin or four (left,top,right,bottom), each a number with a unit mm, cm, "
       "in or pt"},
      {{"add-printer", "X", "--paper", "9", "--margins", "105mm"},
       2,
       "--margins: they leave nothing printable on the 210 x 297 mm paper"},
      {{"add-printer", "X", "--paper", "legalish"},
       2,
       "--paper: 'legalish' names no paper: use a standard paper number (docs/paper-sizes.md), a size such as "
       "8.5x11in or 210x297mm, or a form name"},
      {{"add-printer", "X", "--paper", "auto"},
       2,
       "--paper: 'auto' names no paper: use a standard paper number (docs/paper-sizes.md), a size such as "
       "8.5x11in or 210x297mm, or a form name"},
      {{"add-printer", "Bad,Name"}, 1, "\"Bad,Name\": not a printer name: it holds ',' or '\\'"},
      {{"add-printer", "EXISTING"}, 1, "EXISTING: a printer of that name already exists"},
      // Names that cannot be typed or look like another.
      {{"add-printer", " "}, 1, "\" \": not a printer name: it begins or ends with a space"},
      {{"add-printer", " Existing"}, 1, "\" Existing\": not a printer name: it begins or ends with a space"},
      {{"add-printer", "Office "}, 1, "\"Office \": not a printer name: it begins or ends with a space"},
      {{"add-printer", "new\nline"},
       1,
       "\"new?line\": not a printer name: it holds a control character such as a line break or escape"},
      {{"add-printer", "red\x1b[31m"},
       1,
       "\"red?[31m\": not a printer name: it holds a control character such as a line break or escape"},
      {{"add-printer", "bad\xff"}, 1, "\"bad\xff\": not a printer name: it is not UTF-8 text"},
      {{"add-printer", "ÜNÏ"}, 1, "ÜNÏ: a printer of that name already exists"},
      // set-printer
      {{"set-printer", "Existing"}, 2, "set-printer: nothing to change: give --dpi, --margins, --comment, --ocr or --rename"},
      {{"set-printer"}, 2, "set-printer: needs a printer name"},
      {{"set-printer", "Nope", "--dpi", "300"}, 1, "Nope: no such printer"},
      {{"set-printer", "Existing", "--dpi", "9600"}, 2, "--dpi: '9600' is not a resolution from 72 to 2400 dots per inch"},
      {{"set-printer", "Existing", "--margins", "106mm"},
       2,
       "--margins: they leave nothing printable on the 210 x 297 mm paper"},
      {{"set-printer", "Existing", "--rename", "ÜNÏ"}, 1, "ÜNÏ: a printer of that name already exists"},
      {{"set-printer", "Existing", "--rename", "Existing "},
       1,
       "\"Existing \": not a printer name: it begins or ends with a space"},
      {{"set-printer", "microsoft xps document writer", "--rename", "Other"},
       1,
       "microsoft xps document writer: the built-in printer cannot be renamed; 'tessaly-spooler add-printer' adds "
       "one of another name"},
      {{"set-printer", "Existing", "--rename", "Microsoft XPS Document Writer"},
       1,
       "Microsoft XPS Document Writer: a printer of that name already exists"},
      {{"set-printer", "Existing", "--paper", "9"}, 2, "--paper: not an option of 'set-printer'"},
      {{"add-printer", "X", "--rename", "Y"}, 2, "--rename: not an option of 'add-printer'"},
      {{"set-printer", "Existing", "--comment", "a", "--comment=b"}, 2, "--comment: given twice"},
      // Units in any letter case, as -paper takes them; still a unit is needed.
      {{"add-printer", "X", "--margins", "0.25IN,1"},
       2,
       "--margins: '0.25IN,1' is not one margin or four (left,top,right,bottom), each a number with a unit mm, cm, "
       "in or pt"},
      // A paper on which the printer's margins leave nothing, as add-printer refuses such margins.
      {{"defaults", "Wide Margins", "--paper", "A6"},
       2,
       "--paper: the printer's margins (100 mm all round) leave nothing printable on the 105 x 148 mm paper"},
      // Nobody at a terminal to answer.
      {{"reset"},
       1,
       "reset: standard input is not a terminal to ask on; 'tessaly-spooler reset --yes' resets without asking"},
      {{"prune-forms", "--dry-run=yes"}, 2, "--dry-run: takes no value"},
      {{"papers", "A4"}, 2, "A4: unexpected argument to 'papers'"},
      {{"delete-printer", "Nope"}, 1, "Nope: no such printer"},
      {{"defaults", "Nope"}, 1, "Nope: no such printer"},
      {{"defaults", "Existing", "--paper", "0"},
       2,
       "--paper: '0' names no paper: use a standard paper number (docs/paper-sizes.md), a size such as 8.5x11in "
       "or 210x297mm, or a form name"},
      {{"defaults", "Existing", "--paper", "9", "--reset"}, 2, "--reset: cannot be given with --paper"},
      {{"delete-form", "a4"}, 1, "a4: a built-in form cannot be deleted"},
      {{"delete-form", "Nope"}, 1, "Nope: no such form"},
      {{"prune-forms", "--older-than", "soon"}, 2, "--older-than: 'soon' is not a number of seconds"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    ProcessResult r = Admin(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessaly-spooler: " + c.err + "\n");
    // With --json the same refusal is also one JSON object on standard output.
    std::vector<std::string> json = c.args;
    json.insert(json.begin() + 1, "--json");
    r = Admin(json);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "tessaly-spooler: " + c.err + "\n");
    EXPECT_EQ(r.out.rfind("{\"error\":{\"subject\":\"", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"exitStatus\":" + std::to_string(c.exitCode) + "}}\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  EXPECT_EQ(Admin({"defaults", "Nope", "--json"}).out,
            "{\"error\":{\"subject\":\"Nope\",\"message\":\"no such printer\",\"exitStatus\":1}}\n");
  EXPECT_TRUE(Contains(AdminOk({"defaults", "Existing"}), "A4, 210 x 297 mm")) << "nothing refused changed it";
  EXPECT_TRUE(Contains(AdminOk({"defaults", "Wide Margins"}), "A4, 210 x 297 mm"));
  EXPECT_EQ(AdminOk({"printers", "--json"}).find("\"X\""), std::string::npos);
  constexpr char kNames[] = "Existing\0Microsoft XPS Document Writer\0Wide Margins\0ünï\0";
  EXPECT_EQ(AdminOk({"printers", "--names"}), std::string(kNames, sizeof kNames - 1))
      << "nothing refused was added or renamed";

  ProcessResult help = Admin({});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: tessaly-spooler <command> [options]\n"));
  EXPECT_EQ(Admin({"defaults", "--help"}).out, help.out);
}

// Reads PRAGMA integrity_check of the state home's registry.
std::string IntegrityCheck(const std::string& stateHome) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2((stateHome + "/spooler.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result;
}

// Makes the registry's per-page forms look added long ago, as if left by earlier runs.
void AgeForms(const std::string& stateHome) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((stateHome + "/spooler.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 30000);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE form_times SET added_unix = 0", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(SpoolerAdmin, ChangesBesideRunningConversionsLoseNothing) {
  testsupport::ScopedStateHome home;
  testsupport::TempDir dir;
  // Each conversion has image sizes of its own: conversions replacing the same form at the same moment race
  // among themselves, which is not what this test is about. prune-forms meets forms that the conversions
  // keep registering again, aged as if left by earlier runs.
  constexpr int kConverters = 3;
  constexpr int kRuns = 4;
  const int kSizes[kConverters][2][2] = {{{100, 50}, {50, 100}}, {{90, 60}, {60, 90}}, {{80, 80}, {70, 40}}};
  for (int t = 0; t < kConverters; ++t) {
    for (int i = 0; i < 2; ++i) {
      std::string file = dir.File("in" + std::to_string(t) + "-" + std::to_string(i) + ".tif");
      ASSERT_TRUE(WriteTiff(file, kSizes[t][i][0], kSizes[t][i][1], {{200, 30, 30}}, 10));
    }
    std::string inputs = dir.File("in" + std::to_string(t) + "-*.tif");
    ASSERT_EQ(RunTessaly({inputs, dir.File("warm" + std::to_string(t) + ".xps")}).exitCode, 1);
  }
  AgeForms(home.path());

  constexpr int kAdminRounds = 6;
  std::atomic<int> failures{0};
  std::vector<std::string> problems(kConverters + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kConverters; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < kRuns; ++run) {
        std::string out = dir.File("out" + std::to_string(t) + "-" + std::to_string(run) + ".xps");
        ProcessResult r = RunTessaly({dir.File("in" + std::to_string(t) + "-*.tif"), out});
        bool sized = PageCount(out) == 2;
        for (int page = 1; sized && page <= 2; ++page) {
          PageSize size = PageSizeOf(out, page);
          // Whole millimetres, cut toward zero.
          sized = std::abs(size.width - FromMm(kSizes[t][page - 1][0] * 2.54)) < FromMm(1.5) &&
                  std::abs(size.height - FromMm(kSizes[t][page - 1][1] * 2.54)) < FromMm(1.5);
        }
        if (r.exitCode != 1 || !sized || r.out.find("Failed") != std::string::npos ||
            r.out.find("Unable") != std::string::npos) {
          ++failures;
          problems[t] += out + ": exit " + std::to_string(r.exitCode) + " " + r.out + r.err + "\n";
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kAdminRounds; ++round) {
      std::string name = "Busy " + std::to_string(round);
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"add-printer", name, "--dpi", "300", "--margins", "5mm"},
            std::vector<std::string>{"defaults", name, "--paper", "11x17in"},
            std::vector<std::string>{"prune-forms"}, std::vector<std::string>{"forms", "--json"},
            std::vector<std::string>{"printers", "--json"}}) {
        ProcessResult r = Admin(args);
        if (r.exitCode != 0) {
          ++failures;
          problems[kConverters] += args[0] + " " + name + ": " + r.err;
        }
      }
      if (round % 2 == 1 && Admin({"delete-printer", name}).exitCode != 0) {
        ++failures;
        problems[kConverters] += "delete-printer " + name + "\n";
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << problems[0] << problems[1] << problems[2] << problems[3];

  std::string printers = AdminOk({"printers", "--json"});
  for (int round = 0; round < kAdminRounds; ++round) {
    std::string entry = "{\"name\":\"Busy " + std::to_string(round) + "\"";
    EXPECT_EQ(Contains(printers, entry), round % 2 == 0) << entry;
  }
  EXPECT_TRUE(Contains(printers, "\"dpi\":300,\"marginsMm\":{\"left\":5,\"top\":5,\"right\":5,\"bottom\":5},"
                                 "\"paper\":{\"name\":\"custom\",\"widthMm\":279.4,\"lengthMm\":431.8,"))
      << "every change was kept";
  EXPECT_EQ(IntegrityCheck(home.path()), "ok");
}

}  // namespace
}  // namespace e2e
