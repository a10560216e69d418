/*
 * Builds the inputs and helpers used by the whole-run batch tests. MakeInputSet writes count small
 * images across three folders under root/in, places broken files from WriteBroken among good ones
 * in five formats, and lists every path in creation order. RunBatch starts the built
 * tessaly-batch, and DocumentFor predicts where a good input's document lands. ReadReportLines
 * folds the reports into per-input line counts and final outcomes, and FileStamp tells a document
 * left alone from one written again.
 */
#include "tests/batch/batch_fixtures.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/batch/report_line.h"
#include "app/batch/report_summary.h"
#include "tests/app/image_fixtures.h"
#include "tests/e2e/e2e_fixtures.h"
#include "tests/support/temp_dir.h"

namespace batchtest {

namespace fs = std::filesystem;

namespace {

// A 24-bit bottom-up BMP of one colour.
bool WriteBmp(const std::string& path, int width, int height, e2e::Colour colour) {
  // Rows are padded to a multiple of four bytes. Width 20 gives 60 bytes, already aligned, while
  // width 5 gives 15, rounded up to 16.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const int imageBytes = rowBytes * height;
  std::string bytes(54 + static_cast<size_t>(imageBytes), '\0');
  // Stores value little-endian, lowest byte first, starting at offset at.
  const auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bytes[26] = 1, bytes[28] = 24;
  put32(34, static_cast<uint32_t>(imageBytes));
  // Every pixel of every row gets the same colour, stored blue, green, red, so the row order does
  // not change the picture.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * rowBytes + x * 3);
      bytes[at] = static_cast<char>(colour.b), bytes[at + 1] = static_cast<char>(colour.g);
      bytes[at + 2] = static_cast<char>(colour.r);
    }
  }
  return testsupport::WriteWholeFile(path, bytes);
}

bool WritePpm(const std::string& path, int width, int height, e2e::Colour colour) {
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    bytes += static_cast<char>(colour.r), bytes += static_cast<char>(colour.g), bytes += static_cast<char>(colour.b);
  }
  return testsupport::WriteWholeFile(path, bytes);
}

// Broken files of the kinds archives hold: a PNG cut short, a JPEG of noise, an empty TIFF, a text file
// named .bmp, a GIF that is only its signature.
bool WriteBroken(const std::string& folder, int n, std::string& path) {
  // n % 5 picks the kind, so a set with five broken inputs gets one of each.
  switch (n % 5) {
    case 0: {
      path = folder + "/broken" + std::to_string(n) + ".png";
      if (!e2e::WritePng(path, 32, 32, {1, 2, 3}, 96)) return false;
      // Writes a complete PNG first, then keeps only its first 40 bytes.
      return testsupport::WriteWholeFile(path, testsupport::ReadWholeFile(path).substr(0, 40));
    }
    case 1:
      path = folder + "/broken" + std::to_string(n) + ".jpg";
      return testsupport::WriteWholeFile(path, std::string("\xFF\xD8\xFF\xE0 this is no JPEG data at all", 33));
    case 2:
      path = folder + "/broken" + std::to_string(n) + ".tif";
      return testsupport::WriteWholeFile(path, "");
    case 3:
      path = folder + "/broken" + std::to_string(n) + ".bmp";
      return testsupport::WriteWholeFile(path, "a text file, saved under an image's name\n");
    default:
      path = folder + "/broken" + std::to_string(n) + ".gif";
      return testsupport::WriteWholeFile(path, "GIF89a");
  }
}

}  // namespace

InputSet MakeInputSet(const std::string& root, int count, int brokenCount) {
  InputSet set;
  const char* kFolders[] = {"a", "b", "c/deeper"};
  for (const char* folder : kFolders) fs::create_directories(root + "/in/" + folder);
  std::vector<std::string> order;
  // Broken inputs sit in the middle of each stretch of spacing positions. Count 40 with 5 broken
  // gives spacing 8 and positions 4, 12, 20, 28 and 36; count 14 with 2 broken gives 3 and 10.
  // With none broken, spacing is count + 1, and broken < brokenCount keeps the branch shut anyway.
  const int spacing = brokenCount > 0 ? count / brokenCount : count + 1;
  int broken = 0;
  for (int i = 0; i < count; ++i) {
    // Folders take turns by position and the stem uses i / 3. Within one folder stems never
    // repeat, while p0 appears once in each folder in a different format, so DocumentFor's plain
    // stem.xps stays unique per input.
    const std::string folder = root + "/in/" + kFolders[i % 3];
    std::string path;
    if (broken < brokenCount && i % spacing == spacing / 2) {
      EXPECT_TRUE(WriteBroken(folder, broken++, path));
      set.broken.push_back(path);
    } else {
      // The same stem in every folder: p0 in a, b and c/deeper.
      const std::string stem = folder + "/p" + std::to_string(i / 3);
      // The colour changes with i so neighbouring documents differ; blue stays at 200.
      const e2e::Colour colour{(i * 37) % 256, (i * 91) % 256, 200};
      std::string format;
      bool written = false;
      switch (i % 5) {
        case 0: path = stem + ".png", format = "png", written = e2e::WritePng(path, 24, 16, colour, 96); break;
        // The TIFF is given two colours, which Pages in the runs test counts as two pages.
        case 1: path = stem + ".tif", format = "tiff", written = e2e::WriteTiff(path, 16, 16, {colour, {0, 0, 0}}, 72); break;
        case 2: path = stem + ".jpg", format = "jpeg", written = appfixtures::WriteJpeg(path); break;
        case 3: path = stem + ".bmp", format = "bmp", written = WriteBmp(path, 20, 12, colour); break;
        default: path = stem + ".ppm", format = "ppm", written = WritePpm(path, 12, 20, colour); break;
      }
      EXPECT_TRUE(written) << path;
      set.good.push_back(path);
      set.formatOf[path] = format;
    }
    order.push_back(path);
  }
  set.listPath = root + "/list.txt";
  std::string list;
  // The list keeps creation order, with the broken inputs left in place among the good ones.
  for (const std::string& path : order) list += path + "\n";
  EXPECT_TRUE(testsupport::WriteWholeFile(set.listPath, list));
  return set;
}

std::string BatchBinary() { return TESSALY_BATCH_BINARY; }

testsupport::ProcessResult RunBatch(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& extraEnv) {
  std::vector<std::string> argv{BatchBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProcess(argv, extraEnv);
}

std::string DocumentFor(const std::string& root, const std::string& input, const std::string& outDir) {
  // For example, root/in/c/deeper/p4.png with outDir out gives out/c/deeper/p4.xps: the folders
  // below root/in are kept and the extension is replaced.
  const fs::path relative = fs::path(input).lexically_relative(root + "/in");
  return (fs::path(outDir) / relative.parent_path() / (relative.stem().string() + ".xps")).string();
}

ReportLines ReadReportLines(const std::string& outDir) {
  ReportLines lines;
  bool found = false;
  // A later record for the same input overwrites the earlier one, so lastStatus and lastReason
  // hold the last record read, while linesPerInput counts them all.
  for (const batch::ReportRecord& record : batch::ReadReports(outDir, found)) {
    ++lines.linesPerInput[record.input];
    lines.lastStatus[record.input] = batch::StatusName(record.status);
    lines.lastReason[record.input] = record.reason;
  }
  return lines;
}

std::string FileStamp(const std::string& path) {
  struct stat status {};
  // A failed stat, including a missing file, gives "". Otherwise the stamp combines inode and
  // nanosecond modification time, so both a replaced file and one rewritten in place change it.
  if (stat(path.c_str(), &status) != 0) return "";
  return std::to_string(status.st_ino) + "@" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec);
}

}  // namespace batchtest
