#pragma once
// Where each input's document goes. Every worker makes the same plan from the whole list, so the names do
// not depend on the shard: an input keeps its folders relative to the folder all inputs share, and its
// document is named as tessaly names one (the file name up to its last dot, then ".xps"), so `a/x.tif` and
// `b/x.tif` land in OUTDIR/a/x.xps and OUTDIR/b/x.xps. Two inputs of one folder that would share a document
// name (x.tif and x.jpg) keep their whole file names instead (x.tif.xps, x.jpg.xps).
#include <string>
#include <vector>

namespace batch {

struct PlannedInput {
  std::string input;   // absolute, lexically normal
  std::string output;  // absolute document path under OUTDIR
  // The document has the name tessaly gives in per-file mode ("<folder>/*.xps"), so this input may share a
  // tessaly run with others of its folder; otherwise it is converted by a run of its own.
  bool namedAsTessalyDoes = false;
};

struct InputListText {
  std::vector<std::string> paths;  // as written, blank lines and a trailing CR dropped, in list order
};

// The lines of a list: one path a line; blank lines are skipped (a list made by `find` has none, and a
// trailing empty line must not end it).
InputListText SplitInputList(const std::string& text);

// The plan for the whole list, duplicates dropped after their first entry. Relative paths are taken from
// workingDir; outDir is made absolute the same way.
std::vector<PlannedInput> PlanDocuments(const std::vector<std::string>& paths, const std::string& workingDir,
                                        const std::string& outDir);

// The positions in plan that shard `index` of `count` converts: k with k mod count == index.
std::vector<size_t> ShardEntries(size_t planSize, int index, int count);

// The inputs of each tessaly run, in order: consecutive inputs that share a document folder and are named
// as tessaly names documents go to one run, which saves tessaly's start-up per input, for pages that need no
// decoding most of their time. A run takes at most kMostInputsPerRun inputs and kMostBytesPerRun bytes
// (a big file gains nothing by company), and few enough that each of the jobs workers gets about eight runs,
// so the last runs end close together. Any other input has a run of its own.
inline constexpr size_t kMostInputsPerRun = 8;
inline constexpr long long kMostBytesPerRun = 16LL << 20;
std::vector<std::vector<const PlannedInput*>> GroupIntoRuns(const std::vector<const PlannedInput*>& todo,
                                                            const std::vector<long long>& inputBytes, int jobs);

// The folder all the paths' folders lie in ("/" at worst).
std::string CommonFolder(const std::vector<std::string>& absolutePaths);

// "/a/b/../c" -> "/a/c", relative paths joined to workingDir first.
std::string AbsolutePath(const std::string& path, const std::string& workingDir);

}  // namespace batch
