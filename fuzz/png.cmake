set(fuzz_libs_png imaging)
