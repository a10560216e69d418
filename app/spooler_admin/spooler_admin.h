#pragma once
// tessaly-spooler: administration of Tessaly's print spooler from the command line.

// Reads the command line, runs the subcommand and returns the exit status (0 done, 1 refused or failed,
// 2 the command line was wrong).
int RunSpoolerAdmin(int argc, char** argv);
