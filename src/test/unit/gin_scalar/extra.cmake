# The gin_scalar module's support functions, compiled into the test.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/gin_scalar/gin_scalar.cpp)
