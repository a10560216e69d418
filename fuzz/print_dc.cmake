set(fuzz_libs_print_dc winapi_gdi xps)
