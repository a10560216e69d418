set(fuzz_libs_jpeg2000 imaging)
