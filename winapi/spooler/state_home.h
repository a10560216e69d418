#pragma once
// Where the spooler keeps its state: $TESSALY_HOME when set and not empty, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/tessaly (an XDG_STATE_HOME that is not absolute is ignored, as the
// XDG rules say). Read from the environment on every call, so a test can point it at a fresh directory.
#include <string>

namespace spooler {

std::string StateHome();
// StateHome() + "/spooler.db"
std::string RegistryPath();
// Creates the state home and its parents (mode 0700 for the ones made). False when it cannot be made or is
// not a writable directory.
bool MakeStateHome();
// True when the state home exists (or can be made) and can be written by this user.
bool StateHomeWritable();

}  // namespace spooler
