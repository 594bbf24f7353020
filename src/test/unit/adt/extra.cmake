# The qxlz decompressor under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_qxlz
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/adt/fuzz/qxlz_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/qxlz.cpp
  EXCLUDE "/utils/adt/qxlz\\.cpp\\.o$"
  ARGS -runs=200000 -seed=1 -max_len=4096)
