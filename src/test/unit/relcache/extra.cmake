# The relation-cache init-file reader under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_relcache_init_file
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/relcache/fuzz/init_file_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/cache/relcache.cpp
  EXCLUDE "/utils/cache/relcache\\.cpp\\.o$"
  ARGS -runs=20000 -seed=1 -max_len=2048)
