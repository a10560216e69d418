set(fuzz_libs_bmp imaging)
