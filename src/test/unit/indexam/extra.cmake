# The test access method, loaded through its function rows by the tests of
# the generic index interface; it resolves server routines against the test executable.
add_library(indexam_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/indexam/module/test_am_module.cpp)
set_target_properties(indexam_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} indexam_test_module)
target_compile_definitions(${target} PRIVATE INDEXAM_TEST_MODULE="$<TARGET_FILE:indexam_test_module>")
target_include_directories(indexam_test_module PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(indexam_test_module ${BACKEND_GENERATED_DEPS})
endif()
