# The round-trip test builds its sample trees with generated test code.
get_property(nodegen_test_sources GLOBAL PROPERTY NODEGEN_TEST_SOURCES)
get_property(nodegen_test_dir GLOBAL PROPERTY NODEGEN_TEST_DIR)
target_sources(${target} PRIVATE ${nodegen_test_sources})
target_include_directories(${target} PRIVATE ${nodegen_test_dir})
add_dependencies(${target} nodegen)

# A libFuzzer target of the reader, with clang only. The reader's own objects
# are compiled into it with coverage instrumentation (and address checks);
# the rest of the server comes from the object library unchanged. CTest runs
# it for a bounded number of inputs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(reader_objects_re "/nodes/read\\.cpp\\.o$|/nodes/readfuncs\\.cpp\\.o$|/nodes/readfuncs\\.gen\\.cpp\\.o$")
  add_executable(fuzz_node_reader
    ${CMAKE_CURRENT_SOURCE_DIR}/nodes_text/fuzz/node_reader_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/nodes/read.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/nodes/readfuncs.cpp
    ${CMAKE_BINARY_DIR}/generated_src/nodes/readfuncs.gen.cpp
    $<FILTER:$<TARGET_OBJECTS:corvex_backend>,EXCLUDE,${reader_objects_re}>
    $<TARGET_OBJECTS:qxport_srv>)
  target_compile_options(fuzz_node_reader PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_node_reader PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(fuzz_node_reader PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/include/generated)
  target_link_libraries(fuzz_node_reader PRIVATE ${CORVEX_SERVER_LIBS})
  set_target_properties(fuzz_node_reader PROPERTIES ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  add_dependencies(fuzz_node_reader nodegen)
  add_test(NAME fuzz_node_reader
    COMMAND fuzz_node_reader -runs=200000 -seed=1 -max_len=512
            -dict=${CMAKE_CURRENT_SOURCE_DIR}/nodes_text/fuzz/node_reader.dict)
  set_tests_properties(fuzz_node_reader PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
