# The preprocessor's parts driven directly: the lexer on strings, the
# writers with hand-built type records.
target_link_libraries(${target} PRIVATE ecqx_core)
