# The tests run the program itself, against a stand-in supervisor program.
add_executable(fake_qxmaster ${CMAKE_CURRENT_SOURCE_DIR}/qx_ctl/fake_qxmaster/fake_qxmaster.cpp)
set_target_properties(fake_qxmaster PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} qx_ctl fake_qxmaster)
target_compile_definitions(${target} PRIVATE QX_CTL_PATH="$<TARGET_FILE:qx_ctl>"
  FAKE_QXMASTER_PATH="$<TARGET_FILE:fake_qxmaster>")
