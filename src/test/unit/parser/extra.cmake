# The golden table of the grammar tests lives beside them.
target_compile_definitions(${target} PRIVATE CORVEX_PARSER_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/parser")

# The raw parser under libFuzzer (clang only): a bounded run in CTest,
# starting from the SQL texts of the golden table.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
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

  set(parser_gen ${CMAKE_BINARY_DIR}/generated_src/parser)
  corvex_fuzz_target(fuzz_raw_parser
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/parser/fuzz/raw_parser_fuzz.cpp
    SOURCES ${parser_gen}/scan.cpp ${parser_gen}/gram.cpp
      ${CMAKE_SOURCE_DIR}/src/backend/parser/parser.cpp
      ${CMAKE_SOURCE_DIR}/src/backend/parser/keywords.cpp
      ${CMAKE_SOURCE_DIR}/src/backend/parser/scansup.cpp
    EXCLUDE "/parser/(scan|gram|parser|keywords|scansup)\\.cpp\\.o$"
    DEPENDS parsergen nodegen
    ARGS -runs=200000 -seed=1 -max_len=512 -dict=${CMAKE_CURRENT_SOURCE_DIR}/parser/fuzz/sql.dict ${parser_corpus})
  # As in the server build: the generated code is not ours to tidy.
  set_source_files_properties(${parser_gen}/scan.cpp ${parser_gen}/gram.cpp DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-missing-field-initializers;-Wno-unused-label")
endif()

# The embedded-SQL preprocessor's grammar against this one: the regression
# statements go through the program and come back to this parser.
target_compile_definitions(${target} PRIVATE CORVEX_REGRESS_SQL_DIR="${CMAKE_SOURCE_DIR}/src/test/regress/sql"
  ECQX_PROGRAM="$<TARGET_FILE:ecqx>")
add_dependencies(${target} ecqx)
