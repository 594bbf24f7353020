# The floatspan module's functions, compiled into the test and called directly.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/floatspan/floatspan.cpp
                                 ${CMAKE_SOURCE_DIR}/contrib/floatspan/floatspan_ops.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/floatspan)
