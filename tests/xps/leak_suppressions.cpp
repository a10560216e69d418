// fontconfig keeps allocations from parsing its configuration for the life of the process, reachable only
// from its own internals; the leak checker is told they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
