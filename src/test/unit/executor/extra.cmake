# A module with set-returning functions of the materialize protocol, loaded
# by the executor tests; it resolves server routines against the test executable.
add_library(executor_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/executor/module/executor_test_module.cpp)
set_target_properties(executor_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} executor_test_module)
target_compile_definitions(${target} PRIVATE EXECUTOR_TEST_MODULE="$<TARGET_FILE:executor_test_module>")
target_include_directories(executor_test_module PRIVATE ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(executor_test_module ${BACKEND_GENERATED_DEPS})
endif()
