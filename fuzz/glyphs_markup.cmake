set(fuzz_libs_glyphs_markup xps options)
