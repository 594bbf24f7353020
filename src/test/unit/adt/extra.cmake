# A libFuzzer target of the qxlz decompressor, with clang only: the
# compressor's own objects are compiled into it with coverage and address
# checks, the rest of the server comes from the object library unchanged.
# CTest runs it for a bounded number of inputs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(fuzz_qxlz
    ${CMAKE_CURRENT_SOURCE_DIR}/adt/fuzz/qxlz_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/qxlz.cpp
    $<FILTER:$<TARGET_OBJECTS:corvex_backend>,EXCLUDE,/utils/adt/qxlz\\.cpp\\.o$>
    $<TARGET_OBJECTS:qxport_srv>)
  target_compile_options(fuzz_qxlz PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_qxlz PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(fuzz_qxlz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/include/generated)
  target_link_libraries(fuzz_qxlz PRIVATE ${CORVEX_SERVER_LIBS})
  set_target_properties(fuzz_qxlz PROPERTIES ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  if(BACKEND_GENERATED_DEPS)
    add_dependencies(fuzz_qxlz ${BACKEND_GENERATED_DEPS})
  endif()
  add_test(NAME fuzz_qxlz COMMAND fuzz_qxlz -runs=200000 -seed=1 -max_len=4096)
  set_tests_properties(fuzz_qxlz PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
