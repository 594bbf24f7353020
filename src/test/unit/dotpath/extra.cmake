# The dotpath module's types, matching and index support, compiled into the test.
file(GLOB dotpath_sources ${CMAKE_SOURCE_DIR}/contrib/dotpath/*.cpp)
target_sources(${target} PRIVATE ${dotpath_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/contrib/dotpath)
