#pragma once
// The run from the process entry point to its exit code.

namespace app {

// Runs tessaly with the process arguments and returns the exit code (negative codes reach the shell as their
// low 8 bits: -11 is seen as 245).
//   --help or -h as the only argument: the whole help text on standard output, 0.
//   --version as the only argument: the version line, 0.
//   A refused command line: -11.
//   -getpagecount: "Page Number in '<input>' is: <n>" on standard output, and n (-1 when the input cannot be
//   opened as an image).
int RunTessaly(int argc, char** argv);

}  // namespace app
