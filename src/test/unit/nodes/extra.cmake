# The node generator on fixture descriptions: field kinds and families that
# the real descriptions do not use yet must generate compiling code, and
# malformed descriptions must be refused.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME nodegen_descriptions
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/nodes/nodegen_test.py
          --srcdir ${CMAKE_SOURCE_DIR} --builddir ${CMAKE_BINARY_DIR} --cxx ${CMAKE_CXX_COMPILER})
set_tests_properties(nodegen_descriptions PROPERTIES LABELS unit TIMEOUT 120)
