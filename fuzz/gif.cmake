set(fuzz_libs_gif imaging)
