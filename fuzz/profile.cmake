set(fuzz_libs_profile winapi_profile)
