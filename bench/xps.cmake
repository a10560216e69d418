set(bench_libs_xps winapi_gdi xps)
