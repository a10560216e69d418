#pragma once
// A fresh directory under $TMPDIR for one test, removed with everything in it when the object goes.
#include <string>

namespace testsupport {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

private:
  std::string path_;
};

// Points TESSALY_HOME at a fresh directory for the lifetime of the object and restores the old value after,
// so no test ever touches the user's real spooler state.
class ScopedStateHome {
public:
  ScopedStateHome();
  ~ScopedStateHome();
  const std::string& path() const { return dir_.path(); }

private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes bytes to path, replacing it; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace testsupport
