# The run-time library's calls over stand-in connections: no server.
target_link_libraries(${target} PRIVATE ecqxlib_objs)
