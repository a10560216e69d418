/*
 * Plans the document path for each input of a list, then shards the plan and groups it into runs.
 * Paths are made absolute and normalized, and duplicates are dropped. Each output mirrors its
 * input's folder relative to the folder all inputs share. Clashes are resolved in two passes: a
 * stem used twice becomes the whole file name, and any name still clashing gets the input's
 * 1-based list position. GroupIntoRuns and ShardEntries only read the finished plan.
 */
#include "app/batch/document_plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace batch {

namespace fs = std::filesystem;

namespace {

// tessaly's own rule for a document's name: the file name without what follows its last dot.
std::string TessalyStem(const std::string& fileName) {
  // For example, "scan.page.tif" gives "scan.page", "README" stays whole, and ".x" gives an empty
  // stem.
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Whether tessaly, given "<outFolder>/*.xps", names this input's document as planned: not for a name with
// nothing before its dot (".x"), nor with a "*" about, which would make another pattern.
bool FitsAListRun(const std::string& fileName, const std::string& outFolder) {
  return !TessalyStem(fileName).empty() && fileName.find('*') == std::string::npos &&
         outFolder.find('*') == std::string::npos;
}

}  // namespace

InputListText SplitInputList(const std::string& text) {
  InputListText list;
  size_t start = 0;
  // Lines split on '\n' only, and a trailing '\r' is dropped so CRLF lists give the same paths. A
  // last line without '\n' still counts. Lines of only spaces or tabs are skipped, while spaces
  // around other paths are kept.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) list.paths.push_back(line);
    start = end + 1;
  }
  return list;
}

std::string AbsolutePath(const std::string& path, const std::string& workingDir) {
  // lexically_normal resolves "." and ".." as text, without following symlinks; the trim loop
  // keeps "/" itself.
  fs::path joined = fs::path(path).is_absolute() ? fs::path(path) : fs::path(workingDir) / path;
  std::string normal = joined.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string CommonFolder(const std::vector<std::string>& absolutePaths) {
  if (absolutePaths.empty()) return "/";
  // Keeps the leading path components every parent folder shares: /d/a/x.tif and /d/b/y.tif give
  // /d.
  fs::path common = fs::path(absolutePaths.front()).parent_path();
  for (const std::string& path : absolutePaths) {
    const fs::path folder = fs::path(path).parent_path();
    fs::path shared;
    auto a = common.begin();
    auto b = folder.begin();
    for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
    common = shared;
  }
  return common.empty() ? "/" : common.string();
}

std::vector<PlannedInput> PlanDocuments(const std::vector<std::string>& paths, const std::string& workingDir,
                                        const std::string& outDir) {
  std::vector<PlannedInput> plan;
  std::set<std::string> seen;
  std::vector<std::string> inputs;
  for (const std::string& path : paths) {
    std::string absolute = AbsolutePath(path, workingDir);
    // Duplicates are found after normalizing, so "a/./x" and "a/x" count once, at the first one's
    // position.
    if (seen.insert(absolute).second) inputs.push_back(std::move(absolute));
  }
  const fs::path root = CommonFolder(inputs);
  const fs::path out = AbsolutePath(outDir, workingDir);

  // First the names tessaly would give; then every name two inputs share becomes each one's whole name.
  std::map<std::string, int> uses;
  for (const std::string& input : inputs) {
    const fs::path source(input);
    const fs::path folder = (out / source.parent_path().lexically_relative(root)).lexically_normal();
    PlannedInput planned;
    planned.input = input;
    const std::string stem = TessalyStem(source.filename().string());
    // An empty stem (".x") keeps the whole file name, giving ".x.xps".
    planned.output = (folder / ((stem.empty() ? source.filename().string() : stem) + ".xps")).string();
    planned.namedAsTessalyDoes = FitsAListRun(source.filename().string(), folder.string());
    ++uses[planned.output];
    plan.push_back(std::move(planned));
  }
  std::set<std::string> taken;
  for (PlannedInput& planned : plan) {
    // Counts cover every input's first name, so x.tif and x.jpg both switch to whole names, not
    // only the later one.
    if (uses[planned.output] > 1) {
      planned.output = (fs::path(planned.output).parent_path() / (fs::path(planned.input).filename().string() + ".xps"))
                           .string();
      planned.namedAsTessalyDoes = false;
    }
  }
  // A whole name may still meet another input's own name ("x.tif.xps" from "x.tif.tif"); the later one then
  // carries its position in the list, which no other input has.
  for (size_t k = 0; k < plan.size(); ++k) {
    // For example, inputs x.tif, x.jpg and x.tif.tif in one folder give x.tif.xps, x.jpg.xps, then
    // x.tif.xps again, which becomes x.tif.tif.3.xps.
    if (!taken.insert(plan[k].output).second) {
      plan[k].output = (fs::path(plan[k].output).parent_path() /
                        (fs::path(plan[k].input).filename().string() + "." + std::to_string(k + 1) + ".xps"))
                           .string();
      plan[k].namedAsTessalyDoes = false;
      taken.insert(plan[k].output);
    }
  }
  return plan;
}

std::vector<std::vector<const PlannedInput*>> GroupIntoRuns(const std::vector<const PlannedInput*>& todo,
                                                            const std::vector<long long>& inputBytes, int jobs) {
  // Roughly eight runs per worker: 200 inputs with 4 jobs want 32 runs, so 200/32 = 6 inputs per
  // run. The clamp keeps at least 1 and at most kMostInputsPerRun.
  const size_t runsWanted = static_cast<size_t>(std::max(jobs, 1)) * 8;
  const size_t perRun = std::clamp<size_t>(todo.size() / runsWanted, 1, kMostInputsPerRun);
  std::vector<std::vector<const PlannedInput*>> runs;
  long long runBytes = 0;
  for (size_t i = 0; i < todo.size(); ++i) {
    const PlannedInput* input = todo[i];
    if (!runs.empty()) {
      std::vector<const PlannedInput*>& last = runs.back();
      if (input->namedAsTessalyDoes && last.front()->namedAsTessalyDoes && last.size() < perRun &&
          runBytes + inputBytes[i] <= kMostBytesPerRun &&
          fs::path(last.front()->output).parent_path() == fs::path(input->output).parent_path()) {
        last.push_back(input);
        runBytes += inputBytes[i];
        continue;
      }
    }
    runs.push_back({input});
    runBytes = inputBytes[i];
  }
  return runs;
}

std::vector<size_t> ShardEntries(size_t planSize, int index, int count) {
  std::vector<size_t> entries;
  // Round-robin: planSize 10, index 1 and count 3 give 1, 4, 7; an index at or past planSize gives
  // nothing.
  for (size_t k = static_cast<size_t>(index); k < planSize; k += static_cast<size_t>(count)) entries.push_back(k);
  return entries;
}

}  // namespace batch
