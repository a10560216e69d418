# The image source benchmarks make their A4 pages with the imaging tests' file writers.
pkg_check_modules(BENCH_IMAGING_DEPS REQUIRED IMPORTED_TARGET libtiff-4 libjpeg libpng)
target_sources(${target} PRIVATE ${TESSALY_ROOT}/tests/imaging/image_fixtures.cpp)
set(bench_libs_imaging render PkgConfig::BENCH_IMAGING_DEPS)
