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
