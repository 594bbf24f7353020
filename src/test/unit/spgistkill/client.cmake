# The tests run the server and its programs, as the end-to-end tests do.
target_link_libraries(${target} PRIVATE zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit ${CMAKE_SOURCE_DIR}/src/test/unit/endtoend)
add_dependencies(${target} corvex mkcluster qx_ctl qxsh regress_spgist)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  REGRESS_SPGIST_PATH="$<TARGET_FILE:regress_spgist>")
