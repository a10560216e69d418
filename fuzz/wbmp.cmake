set(fuzz_libs_wbmp imaging)
