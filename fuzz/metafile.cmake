set(fuzz_libs_metafile imaging)
