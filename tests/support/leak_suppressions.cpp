// fontconfig keeps allocations from parsing its configuration for the life of the process, reachable only
// from its own internals; the leak checker of the sanitizer build is told they are not ours. Linked into every
// test program, so a suite run by hand reports what test.sh reports.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
