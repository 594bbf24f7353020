# The kvmap module's layout, upgrade and index support, compiled into the test.
file(GLOB kvmap_sources ${CMAKE_SOURCE_DIR}/contrib/kvmap/*.cpp)
target_sources(${target} PRIVATE ${kvmap_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/kvmap)
