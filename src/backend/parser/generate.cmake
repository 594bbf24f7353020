# The SQL grammar and scanner: the keyword list completes the grammar, Bison
# makes the parser and the token header, Flex makes the scanner.
find_package(BISON 3.0 REQUIRED)
find_package(FLEX 2.6 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PARSER_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PARSER_GEN_SRC ${CMAKE_BINARY_DIR}/generated_src/parser)
set(PARSER_GEN_INC ${CMAKE_BINARY_DIR}/include/generated/parser)
file(MAKE_DIRECTORY ${PARSER_GEN_SRC} ${PARSER_GEN_INC})

add_custom_command(
  OUTPUT ${PARSER_GEN_SRC}/gram.y
  COMMAND ${Python3_EXECUTABLE} ${PARSER_SRC_DIR}/gen_gram.py
          ${CMAKE_SOURCE_DIR}/src/include/parser/kwlist.def ${PARSER_SRC_DIR}/gram.y
          ${PARSER_GEN_SRC}/gram.y
  DEPENDS ${PARSER_SRC_DIR}/gen_gram.py ${PARSER_SRC_DIR}/gram.y
          ${CMAKE_SOURCE_DIR}/src/include/parser/kwlist.def
  COMMENT "Completing the grammar from the keyword list"
  VERBATIM)
add_custom_command(
  OUTPUT ${PARSER_GEN_SRC}/gram.cpp ${PARSER_GEN_INC}/gram.h
  COMMAND ${BISON_EXECUTABLE} -o ${PARSER_GEN_SRC}/gram.cpp
          --header=${PARSER_GEN_INC}/gram.h ${PARSER_GEN_SRC}/gram.y
  DEPENDS ${PARSER_GEN_SRC}/gram.y
  COMMENT "Building the SQL grammar"
  VERBATIM)
add_custom_command(
  OUTPUT ${PARSER_GEN_SRC}/scan.cpp
  COMMAND ${FLEX_EXECUTABLE} -CF -o ${PARSER_GEN_SRC}/scan.cpp ${PARSER_SRC_DIR}/scan.l
  DEPENDS ${PARSER_SRC_DIR}/scan.l
  COMMENT "Building the SQL scanner"
  VERBATIM)
add_custom_target(parsergen DEPENDS ${PARSER_GEN_SRC}/gram.cpp ${PARSER_GEN_INC}/gram.h
                                    ${PARSER_GEN_SRC}/scan.cpp)

# The generated code is not ours to tidy; keep the build free of its warnings.
set_source_files_properties(${PARSER_GEN_SRC}/gram.cpp ${PARSER_GEN_SRC}/scan.cpp
  PROPERTIES COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-missing-field-initializers;-Wno-unused-label")
list(APPEND BACKEND_GENERATED_SOURCES ${PARSER_GEN_SRC}/gram.cpp ${PARSER_GEN_SRC}/scan.cpp)
list(APPEND BACKEND_GENERATED_DEPS parsergen)
