# A module with an index cost estimator the cost tests call through the
# function manager; it reads the figures to report from the test executable.
add_library(costsize_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/costsize/module/costsize_test_module.cpp)
set_target_properties(costsize_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} costsize_test_module)
target_compile_definitions(${target} PRIVATE COSTSIZE_TEST_MODULE="$<TARGET_FILE:costsize_test_module>")
target_include_directories(costsize_test_module PRIVATE ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(costsize_test_module ${BACKEND_GENERATED_DEPS})
endif()
