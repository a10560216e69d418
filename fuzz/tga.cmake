set(fuzz_libs_tga imaging)
