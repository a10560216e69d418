/*
 * Hands the command line to batch::RunBatch and returns its status.
 */
#include "app/batch/batch_main.h"

int main(int argc, char** argv) { return batch::RunBatch(argc, argv); }
