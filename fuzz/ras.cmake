set(fuzz_libs_ras imaging)
