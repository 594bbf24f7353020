# The golden table of the grammar tests lives beside them.
target_compile_definitions(${target} PRIVATE CORVEX_PARSER_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/parser")
