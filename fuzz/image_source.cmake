set(fuzz_libs_image_source render)
