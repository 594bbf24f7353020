# Node layer generator: the node descriptions under src/include/nodes/defs
# become the node structs, the NodeTag enumeration and the per-kind generic
# functions. The emitters of gen/ say which files they produce.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NODEGEN_DIR ${CMAKE_CURRENT_LIST_DIR}/gen)
file(GLOB NODEGEN_SCRIPTS CONFIGURE_DEPENDS ${NODEGEN_DIR}/*.py)
file(GLOB NODEGEN_DEFS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/include/nodes/defs/*.def)
set(NODEGEN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include/generated)
set(NODEGEN_SOURCE_DIR ${CMAKE_BINARY_DIR}/generated_src)
set(NODEGEN_TEST_DIR ${CMAKE_BINARY_DIR}/generated_test)

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${NODEGEN_DIR}/gen_nodes.py --srcdir ${CMAKE_SOURCE_DIR} --list-outputs
  OUTPUT_VARIABLE nodegen_listing
  RESULT_VARIABLE nodegen_rc
  ERROR_VARIABLE nodegen_err)
if(NOT nodegen_rc EQUAL 0)
  message(FATAL_ERROR "node generator: ${nodegen_err}")
endif()
# Re-run the listing when a description's set of kinds changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NODEGEN_DEFS} ${NODEGEN_SCRIPTS})

string(REPLACE "\n" ";" nodegen_lines "${nodegen_listing}")
set(NODEGEN_OUTPUTS "")
set(NODEGEN_SOURCES "")
set(NODEGEN_TEST_SOURCES "")
foreach(line ${nodegen_lines})
  if(line MATCHES "^header (.+)$")
    list(APPEND NODEGEN_OUTPUTS ${NODEGEN_INCLUDE_DIR}/${CMAKE_MATCH_1})
  elseif(line MATCHES "^source (.+)$")
    list(APPEND NODEGEN_OUTPUTS ${NODEGEN_SOURCE_DIR}/${CMAKE_MATCH_1})
    list(APPEND NODEGEN_SOURCES ${NODEGEN_SOURCE_DIR}/${CMAKE_MATCH_1})
  elseif(line MATCHES "^test (.+)$")
    set(nodegen_test_file ${NODEGEN_TEST_DIR}/${CMAKE_MATCH_1})
    list(APPEND NODEGEN_OUTPUTS ${nodegen_test_file})
    if(nodegen_test_file MATCHES "\\.cpp$")
      list(APPEND NODEGEN_TEST_SOURCES ${nodegen_test_file})
    endif()
  endif()
endforeach()

# The generator rewrites only files whose text changed, so a stamp records
# the run and the outputs are byproducts.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/nodegen.stamp
  BYPRODUCTS ${NODEGEN_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${NODEGEN_DIR}/gen_nodes.py --srcdir ${CMAKE_SOURCE_DIR}
          --include-dir ${NODEGEN_INCLUDE_DIR} --source-dir ${NODEGEN_SOURCE_DIR}
          --test-dir ${NODEGEN_TEST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/nodegen.stamp
  DEPENDS ${NODEGEN_DEFS} ${NODEGEN_SCRIPTS}
  COMMENT "Generating node structs and functions"
  VERBATIM)
add_custom_target(nodegen DEPENDS ${CMAKE_BINARY_DIR}/nodegen.stamp)

list(APPEND BACKEND_GENERATED_SOURCES ${NODEGEN_SOURCES})
# Test-only generated code (the text-form samples): a test area adds these
# sources and this include directory to its executable (nodes_text/extra.cmake).
set_property(GLOBAL PROPERTY NODEGEN_TEST_SOURCES ${NODEGEN_TEST_SOURCES})
set_property(GLOBAL PROPERTY NODEGEN_TEST_DIR ${NODEGEN_TEST_DIR})
list(APPEND BACKEND_GENERATED_DEPS nodegen)
