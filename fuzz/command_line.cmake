set(fuzz_libs_command_line app)
