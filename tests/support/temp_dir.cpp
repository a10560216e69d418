/*
 * Creates and removes per-test temporary directories. A ScopedStateHome swaps TESSALY_HOME for its
 * lifetime, then restores the old value or unsets it.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the XXXXXX in place.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessaly-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

ScopedStateHome::ScopedStateHome() {
  if (const char* old = std::getenv("TESSALY_HOME")) {
    hadOld_ = true;
    old_ = old;
  }
  // dir_ is a member, so it already exists here.
  setenv("TESSALY_HOME", dir_.path().c_str(), 1);
}

ScopedStateHome::~ScopedStateHome() {
  if (hadOld_)
    setenv("TESSALY_HOME", old_.c_str(), 1);
  else
    unsetenv("TESSALY_HOME");
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testsupport
