target_link_libraries(${target} PRIVATE qxsh_core util)
# printQuery's tests build results through the client library's own calls;
# the connection-dependent tests use the library tests' stand-in server.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/interfaces/libzq ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/libzq)
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/libzq/fake_server.cpp)
add_dependencies(${target} qxsh)
# The options' golden test runs the program under its own name from wherever the build is.
target_compile_definitions(${target} PRIVATE QXSH_PROGRAM="$<TARGET_FILE:qxsh>")
