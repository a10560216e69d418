set(fuzz_libs_ico imaging)
