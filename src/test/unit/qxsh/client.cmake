target_link_libraries(${target} PRIVATE qxsh_core util)
# printQuery's tests build results through the client library's own calls.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/interfaces/libzq)
