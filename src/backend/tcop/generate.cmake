# Statement generator: statements.def becomes the server's table of statement
# kinds (tcop/stmt_kinds_gen.h, which utility.cpp includes) and qxsh's \h
# table (sql_help_gen.cpp, compiled into qxsh). gen/gen_statements.py says
# what it checks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(STMTGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gen/gen_statements.py)
set(STMTGEN_DEF ${CMAKE_CURRENT_LIST_DIR}/statements.def)
set(STMTGEN_KINDS ${CMAKE_BINARY_DIR}/include/generated/tcop/stmt_kinds_gen.h)
# qxsh's CMakeLists.txt compiles this one.
set(STMTGEN_HELP_SOURCE ${CMAKE_BINARY_DIR}/generated_src/qxsh/sql_help_gen.cpp)

# The generator rewrites only files whose text changed; a stamp records the run.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/stmtgen.stamp
  BYPRODUCTS ${STMTGEN_KINDS} ${STMTGEN_HELP_SOURCE}
  COMMAND ${Python3_EXECUTABLE} ${STMTGEN_SCRIPT} --srcdir ${CMAKE_SOURCE_DIR}
          --kinds ${STMTGEN_KINDS} --help-source ${STMTGEN_HELP_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/stmtgen.stamp
  DEPENDS ${STMTGEN_DEF} ${STMTGEN_SCRIPT} ${CMAKE_SOURCE_DIR}/src/include/nodes/defs/tags.def
  COMMENT "Generating the statement kinds and their help"
  VERBATIM)
add_custom_target(stmtgen DEPENDS ${CMAKE_BINARY_DIR}/stmtgen.stamp)

list(APPEND BACKEND_GENERATED_DEPS stmtgen)
