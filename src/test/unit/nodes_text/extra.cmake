# The round-trip test builds its sample trees with generated test code.
get_property(nodegen_test_sources GLOBAL PROPERTY NODEGEN_TEST_SOURCES)
get_property(nodegen_test_dir GLOBAL PROPERTY NODEGEN_TEST_DIR)
target_sources(${target} PRIVATE ${nodegen_test_sources})
target_include_directories(${target} PRIVATE ${nodegen_test_dir})
add_dependencies(${target} nodegen)

# The node-tree reader under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_node_reader
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/nodes_text/fuzz/node_reader_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/nodes/read.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/nodes/readfuncs.cpp
    ${CMAKE_BINARY_DIR}/generated_src/nodes/readfuncs.gen.cpp
  EXCLUDE "/nodes/read\\.cpp\\.o$|/nodes/readfuncs\\.cpp\\.o$|/nodes/readfuncs\\.gen\\.cpp\\.o$"
  DEPENDS nodegen
  ARGS -runs=200000 -seed=1 -max_len=512 -dict=${CMAKE_CURRENT_SOURCE_DIR}/nodes_text/fuzz/node_reader.dict)
