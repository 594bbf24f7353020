# The gist_scalar module's key operations, compiled into the test.
file(GLOB gist_scalar_sources ${CMAKE_SOURCE_DIR}/contrib/gist_scalar/*.cpp)
target_sources(${target} PRIVATE ${gist_scalar_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/gist_scalar)
