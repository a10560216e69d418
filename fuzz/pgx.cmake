set(fuzz_libs_pgx imaging)
