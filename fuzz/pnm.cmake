set(fuzz_libs_pnm imaging)
