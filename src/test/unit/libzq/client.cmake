target_link_libraries(${target} PRIVATE zq)
# The tests build results without a server, through the library's own calls.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/interfaces/libzq ${CMAKE_CURRENT_SOURCE_DIR})

# The library under libFuzzer (clang only): its sources compiled into the
# target with coverage, fed server streams, a bounded run in CTest.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  file(GLOB libzq_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/interfaces/libzq/*.cpp)
  add_executable(fuzz_libzq_stream ${CMAKE_CURRENT_SOURCE_DIR}/libzq/fuzz/libzq_stream_fuzz.cpp ${libzq_fuzz_sources})
  target_compile_definitions(fuzz_libzq_stream PRIVATE FRONTEND)
  target_include_directories(fuzz_libzq_stream PRIVATE ${CMAKE_SOURCE_DIR}/src/interfaces/libzq)
  target_compile_options(fuzz_libzq_stream PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_libzq_stream PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(fuzz_libzq_stream PRIVATE qxport OpenSSL::SSL OpenSSL::Crypto)
  if(CORVEX_WITH_GSSAPI)
    target_link_libraries(fuzz_libzq_stream PRIVATE gssapi_krb5)
  endif()
  set_target_properties(fuzz_libzq_stream PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  # libFuzzer adds what it finds to its first corpus directory: a copy in the build tree.
  set(libzq_corpus ${CMAKE_BINARY_DIR}/test/libzq_stream_corpus)
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/libzq/fuzz/corpus/ DESTINATION ${libzq_corpus})
  add_test(NAME fuzz_libzq_stream COMMAND fuzz_libzq_stream -runs=100000 -seed=1 -max_len=4096 ${libzq_corpus})
  set_tests_properties(fuzz_libzq_stream PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
