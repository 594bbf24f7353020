# The iarr module's array routines and index support, compiled into the test.
file(GLOB iarr_sources ${CMAKE_SOURCE_DIR}/contrib/iarr/*.cpp)
target_sources(${target} PRIVATE ${iarr_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/iarr)
