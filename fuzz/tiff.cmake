set(fuzz_libs_tiff imaging)
