set(fuzz_libs_palette8 imaging)
