# The statement table's coverage test reads the grammar (which statement
# kinds it makes) and the node kind numbers from the source tree.
target_compile_definitions(${target} PRIVATE
  UTILITY_GRAMMAR_FILE="${CMAKE_SOURCE_DIR}/src/backend/parser/gram.y"
  UTILITY_NODE_TAGS_FILE="${CMAKE_SOURCE_DIR}/src/include/nodes/defs/tags.def")

# The statement generator's checks on broken descriptions (a kind without
# help among them).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME stmt_gen_checks
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/utility/gen_statements_checks.py ${CMAKE_SOURCE_DIR})
set_tests_properties(stmt_gen_checks PROPERTIES LABELS unit TIMEOUT 120)
