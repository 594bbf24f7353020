# A module whose function changes a row of a table from inside the command
# that calls it, loaded by the modification tests; it resolves server
# routines against the test executable.
add_library(modify_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/modify/module/modify_test_module.cpp)
set_target_properties(modify_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} modify_test_module)
target_compile_definitions(${target} PRIVATE MODIFY_TEST_MODULE="$<TARGET_FILE:modify_test_module>")
target_include_directories(modify_test_module PRIVATE ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(modify_test_module ${BACKEND_GENERATED_DEPS})
endif()
