#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/help_text.h"
#include "app/option_table.h"
#include "options/text_cut.h"
#include "winapi/kernel/files.h"
#include "winapi/paths/paths.h"

namespace app {

namespace {

bool IsAbsolute(const char* path) { return path[0] == '/'; }

// Copies a positional path whole, or reports that it does not fit. Cutting would silently name another
// file, so a long path is refused.
bool CopyWholePath(char (&dest)[kPathCapacity], const char* path, const char* programName, const char* what) {
  size_t length = std::strlen(path);
  if (length < sizeof dest) {
    std::memcpy(dest, path, length + 1);
    return true;
  }
  std::fprintf(stderr, "%s: the %s path is %zu bytes long, more than the %d a path may have; use a shorter path\n",
               programName, what, length, kPathCapacity - 1);
  return false;
}

// Replaces path with its absolute form; keeps it as it is when that cannot be made.
void MakeAbsolute(char (&path)[kPathCapacity]) {
  char absolute[kPathCapacity];
  if (_fullpath(absolute, path, sizeof absolute) != nullptr) std::memcpy(path, absolute, sizeof absolute);
}

// True when the positional arguments before the last are all existing files: the mark of a pattern the shell
// expanded (the last may be an output not yet written). A mistyped option, such as -Paper 9, is not one.
bool SurplusAreFiles(int count, char** argv) {
  for (int i = 1; i + 1 < count; ++i) {
    DWORD attributes = GetFileAttributesA(argv[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  }
  return true;
}

}  // namespace

void ProgramNameOf(const char* argv0, char (&programName)[200]) {
  std::memset(programName, 0, sizeof programName);
  char fname[_MAX_FNAME];
  char ext[_MAX_EXT];
  _splitpath(argv0 != nullptr ? argv0 : "", nullptr, nullptr, fname, ext);
  char joined[_MAX_FNAME + _MAX_EXT];
  std::snprintf(joined, sizeof joined, "%s%s", fname, ext);
  options::CopyTextCut(programName, sizeof programName, joined);
}

int ReadCommandLine(RunSettings& settings, int argc, char** argv) {
  std::memset(&settings, 0, sizeof settings);
  char programName[200];
  ProgramNameOf(argc > 0 ? argv[0] : nullptr, programName);
  settings.watermark.opacity = kWatermarkNotGiven;
  settings.watermark.angle = kWatermarkNotGiven;
  settings.watermark.color = kColorNotGiven;

  OptionTable table = MakeOptionTable(settings);
  int count = argc;
  int parsed = argc > 0 ? ParseOptions(table.data(), count, argv) : 1;
  if (parsed == 0 || count < 2 || count > 3) {
    PrintHelp(programName, table.data(), stdout, stderr);
    if (count > 3 && SurplusAreFiles(count, argv)) {
      std::fprintf(stderr,
                   "%s: more than two file arguments; if you meant a wildcard pattern, quote it (for example "
                   "'*.tif') so that the shell does not expand it\n",
                   programName);
    }
    return 0;
  }
  if (argv[1][0] == '\0') return 0;

  if (!CopyWholePath(settings.inputPath, argv[1], programName, "input")) return 0;
  if (count == 3) {
    if (!CopyWholePath(settings.outputPath, argv[2], programName, "output")) return 0;
  } else {
    char dir[_MAX_DIR];
    char fname[_MAX_FNAME];
    _splitpath(settings.inputPath, nullptr, dir, fname, nullptr);
    if (_makepath_s(settings.outputPath, sizeof settings.outputPath, "", dir, fname, ".xps") != 0) {
      std::fprintf(stderr,
                   "%s: the output path made from the input path is longer than the %d bytes a path may have; "
                   "give a shorter output path as the second argument\n",
                   programName, kPathCapacity - 1);
      return 0;
    }
  }

  // A relative input becomes absolute only when it names something that exists, so a relative pattern or a
  // missing file stays as typed for the run driver to report.
  if (!IsAbsolute(settings.inputPath) && GetFileAttributesA(settings.inputPath) != INVALID_FILE_ATTRIBUTES) {
    MakeAbsolute(settings.inputPath);
  }
  if (settings.outputPath[0] != '\0' && !IsAbsolute(settings.outputPath)) MakeAbsolute(settings.outputPath);

  if (settings.watermark.colorText[0] != '\0') {
    if (std::optional<COLORREF> color = ToColorRef(settings.watermark.colorText)) settings.watermark.color = *color;
  }
  return 1;
}

}  // namespace app
