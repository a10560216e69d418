set(fuzz_libs_font_subset fonts)
