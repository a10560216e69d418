set(fuzz_libs_camera_raw imaging)
