# A libFuzzer target of the float, numeric and money input functions, with
# clang only. Their own objects are compiled into it with coverage
# instrumentation (and address checks); the rest of the server comes from the
# object library unchanged. CTest runs it for a bounded number of inputs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(value_sources float.cpp float_math.cpp float_aggs.cpp numeric.cpp numeric_arith.cpp
      numeric_conv.cpp numeric_transcend.cpp cash.cpp)
  set(value_paths "")
  set(value_objects_re "")
  foreach(src ${value_sources})
    list(APPEND value_paths ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/${src})
    string(REPLACE "." "\\." src_re ${src})
    if(value_objects_re)
      string(APPEND value_objects_re "|")
    endif()
    string(APPEND value_objects_re "/utils/adt/${src_re}\\.o$")
  endforeach()
  add_executable(fuzz_numeric_input
    ${CMAKE_CURRENT_SOURCE_DIR}/numeric/fuzz/value_input_fuzz.cpp
    ${value_paths}
    $<FILTER:$<TARGET_OBJECTS:corvex_backend>,EXCLUDE,${value_objects_re}>
    $<TARGET_OBJECTS:qxport_srv>)
  target_compile_options(fuzz_numeric_input PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_numeric_input PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(fuzz_numeric_input PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/numeric ${CMAKE_BINARY_DIR}/include/generated)
  target_link_libraries(fuzz_numeric_input PRIVATE ${CORVEX_SERVER_LIBS})
  set_target_properties(fuzz_numeric_input PROPERTIES ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  if(BACKEND_GENERATED_DEPS)
    add_dependencies(fuzz_numeric_input ${BACKEND_GENERATED_DEPS})
  endif()
  add_test(NAME fuzz_numeric_input
    COMMAND fuzz_numeric_input -runs=200000 -seed=1 -max_len=256
            -dict=${CMAKE_CURRENT_SOURCE_DIR}/numeric/fuzz/value_input.dict)
  set_tests_properties(fuzz_numeric_input PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
