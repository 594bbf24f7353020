# The golden table of the grammar tests lives beside them.
target_compile_definitions(${target} PRIVATE CORVEX_PARSER_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/parser")

# A libFuzzer target of the raw parser, with clang only. The parser's own
# objects are compiled into it with coverage instrumentation (and address
# checks); the rest of the server comes from the object library unchanged.
# CTest runs it for a bounded number of inputs, starting from the SQL texts
# of the golden table.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(parser_objects_re "/parser/(scan|gram|parser|keywords|scansup)\\.cpp\\.o$")
  set(parser_gen ${CMAKE_BINARY_DIR}/generated_src/parser)
  add_executable(fuzz_raw_parser
    ${CMAKE_CURRENT_SOURCE_DIR}/parser/fuzz/raw_parser_fuzz.cpp
    ${parser_gen}/scan.cpp ${parser_gen}/gram.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/parser/parser.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/parser/keywords.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/parser/scansup.cpp
    $<FILTER:$<TARGET_OBJECTS:corvex_backend>,EXCLUDE,${parser_objects_re}>
    $<TARGET_OBJECTS:qxport_srv>)
  target_compile_options(fuzz_raw_parser PRIVATE -fsanitize=fuzzer,address)
  # As in the server build: the generated code is not ours to tidy.
  set_source_files_properties(${parser_gen}/scan.cpp ${parser_gen}/gram.cpp DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-missing-field-initializers;-Wno-unused-label")
  target_link_options(fuzz_raw_parser PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(fuzz_raw_parser PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/include/generated)
  target_link_libraries(fuzz_raw_parser PRIVATE ${CORVEX_SERVER_LIBS})
  set_target_properties(fuzz_raw_parser PROPERTIES ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
  add_dependencies(fuzz_raw_parser parsergen nodegen)

  # The seed corpus: one file per SQL text of the golden table.
  set(parser_corpus ${CMAKE_BINARY_DIR}/test/raw_parser_corpus)
  file(MAKE_DIRECTORY ${parser_corpus})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/parser/golden_trees.txt golden_lines REGEX "^SQL: ")
  set(seed 0)
  foreach(line ${golden_lines})
    string(SUBSTRING "${line}" 5 -1 sql)
    file(WRITE ${parser_corpus}/seed_${seed}.sql "${sql}")
    math(EXPR seed "${seed} + 1")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/parser/golden_trees.txt)

  add_test(NAME fuzz_raw_parser
    COMMAND fuzz_raw_parser -runs=200000 -seed=1 -max_len=512
            -dict=${CMAKE_CURRENT_SOURCE_DIR}/parser/fuzz/sql.dict ${parser_corpus})
  set_tests_properties(fuzz_raw_parser PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
