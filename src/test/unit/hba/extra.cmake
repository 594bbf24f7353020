# The access and map files under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_access_file
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/hba/fuzz/access_file_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/libzq/hba.cpp
  EXCLUDE "/libzq/hba\\.cpp\\.o$"
  ARGS -runs=20000 -seed=1 -max_len=512)
