# The qx_trgm module's trigram routines and index support, compiled into the test.
file(GLOB qx_trgm_sources ${CMAKE_SOURCE_DIR}/contrib/qx_trgm/*.cpp)
target_sources(${target} PRIVATE ${qx_trgm_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/qx_trgm)
