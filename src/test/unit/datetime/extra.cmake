# A libFuzzer target of the date/time input functions, with clang only. The
# date/time objects are compiled into it with coverage instrumentation (and
# address checks); the rest of the server comes from the object library
# unchanged. CTest runs it for a bounded number of inputs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(datetime_objects_re "/utils/adt/(datetime|timestamp|date|nabstime)\\.cpp\\.o$")
  add_executable(fuzz_datetime_input
    ${CMAKE_CURRENT_SOURCE_DIR}/datetime/fuzz/datetime_fuzz.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/datetime/dt_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/datetime.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/timestamp.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/date.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/nabstime.cpp
    $<FILTER:$<TARGET_OBJECTS:corvex_backend>,EXCLUDE,${datetime_objects_re}>
    $<TARGET_OBJECTS:qxport_srv>)
  target_compile_options(fuzz_datetime_input PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_datetime_input PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(fuzz_datetime_input PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/include/generated)
  target_link_libraries(fuzz_datetime_input PRIVATE ${CORVEX_SERVER_LIBS})
  set_target_properties(fuzz_datetime_input PROPERTIES ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  if(BACKEND_GENERATED_DEPS)
    add_dependencies(fuzz_datetime_input ${BACKEND_GENERATED_DEPS})
  endif()
  add_test(NAME fuzz_datetime_input
    COMMAND fuzz_datetime_input -runs=200000 -seed=1 -max_len=256
            -dict=${CMAKE_CURRENT_SOURCE_DIR}/datetime/fuzz/datetime.dict)
  set_tests_properties(fuzz_datetime_input PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
