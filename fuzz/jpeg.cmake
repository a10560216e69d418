set(fuzz_libs_jpeg imaging)
