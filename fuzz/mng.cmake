set(fuzz_libs_mng imaging)
