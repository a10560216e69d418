// What a run does with files it did not write, with a spooler changed under it, with a damaged, held or
// unwritable state home, with sizes the printer settings cannot hold, a lost standard output and hostile
// names: one row per way a user or an attacker meets it, each showing that nothing is destroyed and nothing
// fails silently.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/image_fixtures.h"
#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"

namespace e2e {
namespace {

using testsupport::ProcessResult;
using testsupport::ReadWholeFile;

// The exact standard output the rows expect of a run that prints nothing but the spooler's start
// line, as after a refusal here or after a reset in a fresh state home.
const char kStarted[] = "StartService SUCCESS.\n";

// The spooler's admin program is found by appending "-spooler" to tessaly's own path, so the two
// always come from the same build folder.
std::string AdminBinary() { return testsupport::TessalyBinary() + "-spooler"; }

// args is taken by value, so prepending the program path leaves the caller's list untouched.
ProcessResult Admin(std::vector<std::string> args, const std::string& dir = "") {
  args.insert(args.begin(), AdminBinary());
  return testsupport::RunProcess(args, {}, dir);
}

// Runs a shell script in dir with $T naming tessaly and $S tessaly-spooler.
ProcessResult Shell(const std::string& script, const std::string& dir) {
  // The two program paths reach the script as environment variables rather than being spliced into
  // its text, so a path with blanks or quotes is not re-read by the shell as long as scripts write
  // "$T" and "$S" in double quotes.
  return testsupport::RunProcess({"/bin/sh", "-c", script},
                                 {{"T", testsupport::TessalyBinary()}, {"S", AdminBinary()}}, dir);
}

// Gives -1 when stat fails, for example when the file does not exist, so a check such as "at most
// 0" accepts both a missing file and an empty one.
long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Splits on '\n' without keeping a trailing empty line: "a\nb\n" gives {"a", "b"}, "a\n\nb" gives
// {"a", "", "b"}, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One row of the table: what is set up and run in a fresh folder with a fresh state home, and the check of
// what happened. dir is the folder, home the state home.
struct Row {
  // The situation in words, shown by SCOPED_TRACE on every failure of the row.
  const char* tried;
  // Sets up and checks one situation; it may use ASSERT_* because it returns void.
  std::function<void(const testsupport::TempDir& dir, const std::string& home)> run;
};

// A run printing one page per file, each of its own size, into one document, while the script given as
// `change` alters the spooler after the third file has begun (the run is held still meanwhile).
void ChangeSpoolerMidRun(const testsupport::TempDir& dir, const std::string& change, int error) {
  // Forty pages, each of a different size, so that plenty of pages are still to come after the
  // change made during the fourth file.
  constexpr int kFiles = 40;
  std::string list;
  for (int i = 0; i < kFiles; ++i) {
    // The fourth file is a large page, slow to decode and encode, so the run is still at it when the script
    // holds it still.
    const bool slow = i == 3;
    // Names run p100 to p139; the fourth file (i == 3) is p103.tif, the name the script below
    // waits for in the debug output.
    const std::string name = dir.File("p" + std::to_string(100 + i) + (slow ? ".tif" : ".png"));
    if (slow) {
      ASSERT_TRUE(WriteTiff(name, 2500, 2500, {Colour{0, 120, 0}}, 2000));
    } else {
      // Sizes grow by one pixel per file, from 20 x 30 for i = 0 to 59 x 69 for i = 39, so no two
      // pages share a size.
      ASSERT_TRUE(WritePng(name, 20 + i, 30 + i, Colour{0, 0, 200}, 25));
    }
    list += name + "\n";
  }
  // The run is given this list file, one input path per line, in place of the inputs themselves.
  ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));
  // The service runs and the printer exists before the run starts, so the run opens Busy normally
  // and meets the change only later.
  ASSERT_EQ(Admin({"start"}).exitCode, 0);
  ASSERT_EQ(Admin({"add-printer", "Busy"}).exitCode, 0);
  // The run goes into the background with -debug, its output going to out.txt; the loop polls
  // every 10 ms, at most 3000 times (about 30 s), for the line saying p103.tif is being converted;
  // then SIGSTOP freezes the run, the change is made, and SIGCONT lets it go on, so the change
  // always lands inside the slow file rather than racing with it. If the poll runs out, the script
  // carries on and the checks below fail on the files.
  const ProcessResult r = Shell(
      "\"$T\" -debug -printer Busy list.txt all.xps >out.txt 2>err.txt & pid=$!\n"
      "n=0; until grep -q \"Converting '.*p103.tif'\" out.txt; do n=$((n+1)); [ $n -gt 3000 ] && break; "
      "sleep 0.01; done\n"
      "kill -STOP $pid; " + change + " >/dev/null; kill -CONT $pid\n"
      "wait $pid; echo $?",
      dir.path());
  // This is the shell's own status, which is 0 once the final echo succeeds; the run's status is
  // what that echo printed.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");  // the last file was not printed as asked
  const std::string out = ReadWholeFile(dir.File("out.txt"));
  const std::string err = ReadWholeFile(dir.File("err.txt"));
  // Standard output keeps one message to a line: a refused form never runs into the next line.
  const std::string refused = "Failed to open the Busy printer, System error number: " + std::to_string(error);
  // The refusal must be followed directly by a newline, so it cannot be joined to the text of the
  // next message.
  EXPECT_NE(out.find(refused + "\n"), std::string::npos) << out;
  const std::string number = "System error number: " + std::to_string(error);
  // Every line beginning with "Failed" must end exactly with the error number, so no other message
  // has been appended to that line.
  for (const std::string& line : Lines(out)) {
    if (line.rfind("Failed", 0) == 0) {
      EXPECT_EQ(line.substr(line.find("System error number")), number) << line;
    }
  }
  // Each file whose page went on another page's paper says so, once.
  std::set<std::string> told;
  // Every line on standard error must be this notice; the text before ".png:" names the file, and
  // a false from insert means that file was reported a second time.
  for (const std::string& line : Lines(err)) {
    ASSERT_NE(line.find("was not given its own"), std::string::npos) << line;
    EXPECT_TRUE(told.insert(line.substr(0, line.find(".png:"))).second) << "told twice: " << line;
  }
  // At most 40 - 3 = 37 files can report, because the first three pages were already finished
  // before the run was held still.
  EXPECT_GE(told.size(), 5u) << err;
  EXPECT_LE(told.size(), static_cast<size_t>(kFiles - 3)) << err;
}

// The registry held by another process's write transaction for holdMs: the holder is this test process.
void HoldRegistry(const std::string& home, int holdMs, std::atomic<bool>* holding) {
  // BEGIN IMMEDIATE takes the write lock at once rather than at the first write, so the registry
  // is already held when `holding` is set and the main thread goes on to start tessaly.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home + "/spooler.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  *holding = true;
  // The lock is kept for the whole wait; the COMMIT then releases it, so the waiting run can go
  // on.
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// /proc/<pid>/comm holds the process's short command name followed by a newline; the newline is
// dropped so the name can be compared with the one tessaly prints for the holder.
std::string CommandOf(pid_t pid) {
  std::string comm = ReadWholeFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// Each row runs in a folder and state home of its own, made for it by the test below.
const Row kRows[] = {
    {"an unquoted *.jpg with two JPEGs: the shell makes the second the output", [](const auto& dir, const auto&) {
       ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("a.jpg")));
       ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("b.jpg")));
       // The bytes are kept so the file can be compared in full afterwards: any rewrite, even with
       // the same size, would show.
       const std::string before = ReadWholeFile(dir.File("b.jpg"));
       // The arguments are passed as they stand, as the shell would have expanded *.jpg; the
       // refusal of the output still ends with exit code 0 and only the start line on standard
       // output.
       const ProcessResult r = RunTessaly({"a.jpg", "b.jpg"}, dir.path());
       EXPECT_EQ(r.exitCode, 0);
       EXPECT_EQ(r.out, kStarted);
       EXPECT_EQ(r.err, "tessaly: " + dir.File("b.jpg") +
                            ": cannot be written: it exists and is not an XPS document, so it is not replaced\n");
       EXPECT_EQ(ReadWholeFile(dir.File("b.jpg")), before);
     }},
    {"the same JPEG as input and output", [](const auto& dir, const auto&) {
       ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("a.jpg")));
       const std::string before = ReadWholeFile(dir.File("a.jpg"));
       const ProcessResult r = RunTessaly({"a.jpg", "a.jpg"}, dir.path());
       EXPECT_EQ(r.exitCode, 0);
       EXPECT_EQ(r.err, "tessaly: " + dir.File("a.jpg") + ": is the input of this run, so it is not replaced\n");
       EXPECT_EQ(ReadWholeFile(dir.File("a.jpg")), before);
     }},
    {"a FIFO, a character device and an empty file as the output", [](const auto& dir, const auto&) {
       ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
       // A FIFO can be made without privileges; a character device needs root, so when mknod fails
       // only the FIFO is tried.
       ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
       std::vector<std::string> nodes = {"fifo"};
       // As root (where /dev/null takes the same path) a device node of our own stands in for it.
       if (mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) nodes.push_back("null");
       for (const std::string& node : nodes) {
         SCOPED_TRACE(node);
         const ProcessResult r = RunTessaly({"a.png", node}, dir.path());
         EXPECT_EQ(r.exitCode, 0);
         EXPECT_EQ(r.err, "tessaly: " + dir.File(node) + ": cannot be written: it is not a regular file (a device, a "
                          "pipe or a socket), so it is not replaced\n");
         struct stat st {};
         // lstat rather than stat, so the node itself is inspected; if it is still not a regular
         // file, it was not replaced by one.
         ASSERT_EQ(lstat(dir.File(node).c_str(), &st), 0);
         EXPECT_FALSE(S_ISREG(st.st_mode));
       }
       // A file made empty beforehand, as mktemp leaves one, is the document's to take.
       ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("made.xps"), ""));
       const ProcessResult r = RunTessaly({"a.png", "made.xps"}, dir.path());
       // In these rows a written document goes with exit code 1, and a refusal goes with 0.
       EXPECT_EQ(r.exitCode, 1);
       EXPECT_EQ(r.err, "");
       EXPECT_TRUE(testsupport::CheckXps(dir.File("made.xps")));
     }},
    {"a pattern whose output names its own inputs ('d/*.png' 'd/*.png')", [](const auto& dir, const auto&) {
       std::filesystem::create_directory(dir.File("d"));
       ASSERT_TRUE(WritePng(dir.File("d/a.png"), 8, 8, Colour{255, 0, 0}, 0));
       ASSERT_TRUE(WritePng(dir.File("d/b.png"), 9, 9, Colour{0, 255, 0}, 0));
       const std::string a = ReadWholeFile(dir.File("d/a.png"));
       const std::string b = ReadWholeFile(dir.File("d/b.png"));
       // tessaly receives both patterns unexpanded, because RunProcess passes them as they stand,
       // with no shell in between; both expansions name the same two PNGs, so each is refused as
       // an input.
       const ProcessResult r = RunTessaly({"d/*.png", "d/*.png"}, dir.path());
       EXPECT_EQ(r.exitCode, 0);
       EXPECT_EQ(r.err, "tessaly: " + dir.File("d/a.png") + ": is the input of this run, so it is not replaced\n" +
                            "tessaly: " + dir.File("d/b.png") + ": is the input of this run, so it is not replaced\n");
       EXPECT_EQ(ReadWholeFile(dir.File("d/a.png")), a);
       EXPECT_EQ(ReadWholeFile(dir.File("d/b.png")), b);
     }},
    {"per-file output where a.jpg and a.tif both make out/a.xps", [](const auto& dir, const auto&) {
       std::filesystem::create_directory(dir.File("in"));
       std::filesystem::create_directory(dir.File("out"));
       ASSERT_TRUE(appfixtures::WriteJpeg(dir.File("in/a.jpg")));
       ASSERT_TRUE(WriteTiff(dir.File("in/a.tif"), 8, 8, {Colour{0, 0, 255}, Colour{0, 255, 0}}, 72));
       const ProcessResult r = RunTessaly({"in/*", "out/*.xps"}, dir.path());
       EXPECT_EQ(r.exitCode, 0);
       EXPECT_EQ(r.err, "tessaly: in/a.tif: not converted: its output \"" + dir.File("out/a.xps") +
                            "\" was written from \"in/a.jpg\" earlier in this run and is not replaced; convert this "
                            "file on its own or with another output name\n");
       EXPECT_EQ(PageCount(dir.File("out/a.xps")), 1);  // the JPEG's document, whole
     }},
    {"a run of many page sizes leaves no growing log behind", [](const auto& dir, const auto& home) {
       std::string list;
       for (int i = 0; i < 30; ++i) {
         const std::string name = dir.File("s" + std::to_string(i) + ".png");
         ASSERT_TRUE(WritePng(name, 20 + i, 40 + i, Colour{0, 0, 200}, 25));
         list += name + "\n";
       }
       ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("list.txt"), list));
       // A second run proves that the log does not grow from run to run, and not just that it is
       // small after one run.
       for (int run = 0; run < 2; ++run) {
         const ProcessResult r = RunTessaly({"list.txt", "all.xps"}, dir.path());
         EXPECT_EQ(r.exitCode, 1) << r.err;
         // The log is folded back into the registry when a run ends.
         EXPECT_LE(SizeOf(home + "/spooler.db-wal"), 0);
       }
       // The second run replaced the first run's all.xps instead of adding to it: 30 pages, not
       // 60.
       EXPECT_EQ(PageCount(dir.File("all.xps")), 30);
     }},
    {"delete-printer while a run prints on that printer", [](const auto& dir, const auto&) {
       // The three spooler changes each expect the error number given here in the "Failed to open"
       // line.
       ChangeSpoolerMidRun(dir, "\"$S\" delete-printer Busy", 1801);
     }},
    {"stop while a run prints", [](const auto& dir, const auto&) {
       ChangeSpoolerMidRun(dir, "\"$S\" stop", 1722);
     }},
    {"reset --yes while a run prints", [](const auto& dir, const auto&) {
       ChangeSpoolerMidRun(dir, "\"$S\" reset --yes", 1722);
     }},
    {"spooler.db overwritten with garbage, then reset --yes", [](const auto& dir, const auto& home) {
       ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
       // The first run creates the registry, so the garbage below overwrites a real database.
       ASSERT_EQ(RunTessaly({"a.png"}, dir.path()).exitCode, 1);
       ASSERT_TRUE(testsupport::WriteWholeFile(home + "/spooler.db", std::string(8192, 'g')));
       const ProcessResult broken = RunTessaly({"a.png"}, dir.path());
       EXPECT_EQ(broken.exitCode, 155);
       EXPECT_EQ(broken.err, "tessaly: " + home + "/spooler.db: the print spooler's registry is not a readable "
                                 "database; 'tessaly-spooler reset --yes' moves it aside and starts afresh\n");
       const ProcessResult reset = Admin({"reset", "--yes"});
       EXPECT_EQ(reset.exitCode, 0) << reset.err;
       const std::string prefix = "tessaly-spooler: " + home + "/spooler.db: it was not a readable registry; moved "
                                  "aside to ";
       ASSERT_EQ(reset.err.rfind(prefix + home + "/spooler.db.damaged-", 0), 0u) << reset.err;
       ASSERT_EQ(reset.err.back(), '\n');
       // The path the file was moved to is cut from the message: it runs from the end of the
       // prefix up to the final newline.
       const std::string aside = reset.err.substr(prefix.size(), reset.err.size() - prefix.size() - 1);
       // The moved file still holds the 8192 bytes of garbage, so the reset moved the registry
       // aside without deleting or changing it.
       EXPECT_EQ(ReadWholeFile(aside), std::string(8192, 'g'));
       const ProcessResult again = RunTessaly({"a.png"}, dir.path());
       EXPECT_EQ(again.exitCode, 1) << again.err;
       // After the reset, the registry is made afresh and the service starts again, as in a new
       // state home.
       EXPECT_EQ(again.out, kStarted);
     }},
    {"the registry held by another process's write transaction", [](const auto& dir, const auto& home) {
       ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
       // A first run creates the registry that the holder then locks.
       ASSERT_EQ(RunTessaly({"a.png"}, dir.path()).exitCode, 1);
       ASSERT_TRUE(WritePng(dir.File("b.png"), 9, 11, Colour{255, 0, 0}, 0));
       std::atomic<bool> holding{false};
       // 2500 ms is far below the 30 s the run says it will wait, so the run is expected to
       // outlast the lock and finish.
       std::thread holder(HoldRegistry, home, 2500, &holding);
       while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
       const ProcessResult r = RunTessaly({"b.png"}, dir.path());
       holder.join();
       EXPECT_EQ(r.exitCode, 1);
       // The run names the holder by process ID and command name; both belong to this test
       // process, because the holder thread runs inside it.
       EXPECT_EQ(r.err, "tessaly: " + home + "/spooler.db: held by process " + std::to_string(getpid()) + " (" +
                            CommandOf(getpid()) + "); waiting for it (at most 30 s)\n");
       // The run waited rather than failing: b.xps was written and is a valid document.
       EXPECT_TRUE(testsupport::CheckXps(dir.File("b.xps")));
     }},
    {"a state home that cannot be written", [](const auto& dir, const auto&) {
       ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
       // A file where the state home's folder should be: not writable, even by root.
       ASSERT_TRUE(testsupport::WriteWholeFile(dir.File("blocked"), "x"));
       // The state home lies under a regular file, so its folder can never be created, whatever
       // the permissions or the user.
       const std::string home = dir.File("blocked/tessaly");
       // TESSALY_HOME is set here directly, overriding the state home made for the row, so the run
       // has to use the blocked path.
       const ProcessResult r = testsupport::RunProcess({testsupport::TessalyBinary(), "a.png"},
                                                       {{"TESSALY_HOME", home}}, dir.path());
       EXPECT_EQ(r.exitCode, 155);
       EXPECT_EQ(r.out, "");
       EXPECT_EQ(r.err, "tessaly: " + home + ": the print spooler's state cannot be written by this user; make the "
                            "folder writable, or point TESSALY_HOME to one that is\n");
     }},
    {"a custom paper larger than the printer settings hold", [](const auto& dir, const auto&) {
       ASSERT_TRUE(WritePng(dir.File("a.png"), 8, 8, Colour{255, 0, 0}, 0));
       // 6554 mm is more than 3276.7 mm on each side, so the size is refused before any output is
       // written.
       const ProcessResult run = RunTessaly({"-paper", "6554x6554mm", "a.png"}, dir.path());
       EXPECT_EQ(run.exitCode, 243);
       EXPECT_EQ(run.err, "tessaly: -paper: \"6554x6554mm\" is larger than the printer settings hold: at most "
                          "3276.7 mm (129 in) a side\n");
       EXPECT_FALSE(std::filesystem::exists(dir.File("a.xps")));
       // tessaly's option is -paper and the spooler's is --paper; the spooler's message quotes the
       // value in single quotes and ends with exit code 2.
       const std::string told = "tessaly-spooler: --paper: '7000x200mm' is larger than the printer settings hold: "
                                "at most 3276.7 mm (129 in) a side\n";
       // One side too large is enough: 7000 mm is over the limit even though 200 mm is not.
       const ProcessResult add = Admin({"add-printer", "Wide", "--paper", "7000x200mm"});
       EXPECT_EQ(add.exitCode, 2);
       EXPECT_EQ(add.err, told);
       const ProcessResult set = Admin({"defaults", "Microsoft XPS Document Writer", "--paper", "7000x200mm"});
       EXPECT_EQ(set.exitCode, 2);
       EXPECT_EQ(set.err, told);
       // The largest size that fits is taken.
       EXPECT_EQ(RunTessaly({"-paper", "3276.7x200mm", "a.png"}, dir.path()).exitCode, 1);
     }},
    {"standard output that cannot be written", [](const auto& dir, const auto&) {
       // The service is started first, so the spooler commands reach a running service and fail
       // only at writing.
       ASSERT_EQ(Admin({"start"}).exitCode, 0);
       for (const char* command : {"\"$T\" --help", "\"$T\" --version", "\"$S\" forms", "\"$S\" --help"}) {
         SCOPED_TRACE(command);
         // On Linux every write to /dev/full fails, so each command must notice the failed write,
         // report it and end with a status other than 0.
         const ProcessResult r = Shell(std::string(command) + " >/dev/full; echo $?", dir.path());
         EXPECT_NE(r.out, "0\n");
         EXPECT_NE(r.err.find("standard output: cannot be written: "), std::string::npos) << r.err;
       }
     }},
    {"a file name holding an escape sequence", [](const auto& dir, const auto&) {
       // The name holds ESC and BEL control bytes.
       const std::string hostile = "x\033]0;owned\007.jpg";
       ASSERT_TRUE(testsupport::WriteWholeFile(dir.File(hostile), "no picture"));
       const ProcessResult r = RunTessaly({hostile}, dir.path());
       EXPECT_EQ(r.exitCode, 0);
       // Each control byte in the name is printed as '?', so the message shows "x?]0;owned?.jpg"
       // and the raw bytes never reach standard error.
       EXPECT_EQ(r.err, "tessaly: " + dir.File("x?]0;owned?.jpg") +
                            ": no decoder accepts its content: it is not an image this program reads, or it is "
                            "damaged\n");
     }},
};

TEST(NothingDestroyed, EachWayOfMeetingItEndsSoundly) {
  // Each row gets a fresh ScopedStateHome and TempDir, so no registry, printer or file carries
  // over from one row to the next.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.tried);
    testsupport::ScopedStateHome home;
    testsupport::TempDir dir;
    row.run(dir, home.path());
  }
}

}  // namespace
}  // namespace e2e
