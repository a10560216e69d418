set(fuzz_libs_truetype_subset fonts)
