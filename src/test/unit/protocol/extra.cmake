# The backend's message handling under libFuzzer (clang only), a bounded run
# in CTest: each input is a message stream served by the main loop of a
# stand-alone backend of a booted template1; new inputs go to the build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(protocol_corpus ${CMAKE_BINARY_DIR}/test/protocol_corpus)
  file(MAKE_DIRECTORY ${protocol_corpus})
  corvex_fuzz_target(fuzz_protocol
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/protocol/fuzz/protocol_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/backend/tcop/corvex.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/boot_cluster.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/template1_backend.cpp
    EXCLUDE "/tcop/corvex\\.cpp\\.o$"
    ARGS -runs=200 -seed=1 -max_len=2048 ${protocol_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/protocol/fuzz/corpus)
endif()

# Parameter types and values of Parse and Bind under libFuzzer (clang only),
# a bounded run in CTest: each input becomes a Parse/Bind/Describe/Execute/
# Sync stream served in a stand-alone backend of a booted template1 (each
# input starts a backend, so the run is kept short); new inputs go to the
# build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(param_types_corpus ${CMAKE_BINARY_DIR}/test/param_types_corpus)
  file(MAKE_DIRECTORY ${param_types_corpus})
  corvex_fuzz_target(fuzz_param_types
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/protocol/fuzz/param_types_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/backend/tcop/extended_query.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/boot_cluster.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/template1_backend.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/raw_protocol.cpp
    EXCLUDE "/tcop/extended_query\\.cpp\\.o$"
    ARGS -runs=150 -seed=1 -max_len=64 ${param_types_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/protocol/fuzz/param_types_corpus)
  # The raw protocol helpers report malformed replies through GoogleTest.
  target_link_libraries(fuzz_param_types PRIVATE GTest::gtest)
endif()
