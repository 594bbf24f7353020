# SQL function bodies under libFuzzer (clang only), a bounded run in CTest:
# each input is a LANGUAGE sql body validated with body checks on in a
# stand-alone backend of a booted template1 (each input starts a backend, so
# the run is kept short); new inputs go to the build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(sql_body_corpus ${CMAKE_BINARY_DIR}/test/sql_body_corpus)
  file(MAKE_DIRECTORY ${sql_body_corpus})
  corvex_fuzz_target(fuzz_sql_body
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/catalogprocs/fuzz/sql_body_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/backend/catalog/qx_proc.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/boot_cluster.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/template1_backend.cpp
    EXCLUDE "/catalog/qx_proc\\.cpp\\.o$"
    ARGS -runs=150 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/catalogprocs/fuzz/sql_body.dict
      ${sql_body_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/catalogprocs/fuzz/corpus)
endif()
