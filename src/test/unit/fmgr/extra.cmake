# A module with functions of both conventions, loaded by the function
# manager tests; it resolves server routines against the test executable.
add_library(fmgr_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fmgr/module/fmgr_test_module.cpp)
set_target_properties(fmgr_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} fmgr_test_module)
target_compile_definitions(${target} PRIVATE FMGR_TEST_MODULE="$<TARGET_FILE:fmgr_test_module>")
target_include_directories(fmgr_test_module PRIVATE ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(fmgr_test_module ${BACKEND_GENERATED_DEPS})
endif()
