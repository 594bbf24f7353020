# The statement fingerprint of contrib/qx_stat_statements, compiled into the
# test: it walks analysed query trees without needing the module's shared state.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/qx_stat_statements/qxss_fingerprint.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/qx_stat_statements)
