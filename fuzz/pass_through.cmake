set(fuzz_libs_pass_through imaging xps)
