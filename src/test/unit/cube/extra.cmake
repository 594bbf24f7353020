# The cube module's functions, compiled into the test and called directly.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/cube/cube.cpp ${CMAKE_SOURCE_DIR}/contrib/cube/cubeparse.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/cube)
