target_link_libraries(${target} PRIVATE zq)
# The tests build results without a server, through the library's own calls.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/interfaces/libzq)
