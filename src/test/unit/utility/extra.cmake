# The statement table's coverage test reads the grammar (which statement
# kinds it makes) and the node kind numbers from the source tree.
target_compile_definitions(${target} PRIVATE
  UTILITY_GRAMMAR_FILE="${CMAKE_SOURCE_DIR}/src/backend/parser/gram.y"
  UTILITY_NODE_TAGS_FILE="${CMAKE_SOURCE_DIR}/src/include/nodes/defs/tags.def")
