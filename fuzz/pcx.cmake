set(fuzz_libs_pcx imaging)
