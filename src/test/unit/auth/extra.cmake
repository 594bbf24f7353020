# The start-up packet under libFuzzer (clang only), a bounded run in CTest:
# each input is what a client sends first on a connection; new inputs go to
# the build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(startup_corpus ${CMAKE_BINARY_DIR}/test/startup_corpus)
  file(MAKE_DIRECTORY ${startup_corpus})
  corvex_fuzz_target(fuzz_startup
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/auth/fuzz/startup_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/backend/qxmaster/backend_startup.cpp
    EXCLUDE "/qxmaster/backend_startup\\.cpp\\.o$"
    ARGS -runs=1000 -seed=1 -max_len=11000 ${startup_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/auth/fuzz/corpus)
endif()
