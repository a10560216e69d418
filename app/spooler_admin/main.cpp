#include "app/spooler_admin/spooler_admin.h"

int main(int argc, char** argv) { return RunSpoolerAdmin(argc, argv); }
