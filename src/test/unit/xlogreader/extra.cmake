# The WAL reader under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_wal_reader
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/xlogreader/fuzz/wal_reader_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/access/transam/xlogreader.cpp
  EXCLUDE "/access/transam/xlogreader\\.cpp\\.o$"
  ARGS -runs=20000 -seed=1 -max_len=96)
