#pragma once
// The tessaly-batch program: reads the command line and runs the command.

namespace batch {

int RunBatch(int argc, char** argv);

}  // namespace batch
