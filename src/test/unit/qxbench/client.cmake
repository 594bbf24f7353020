# The tests run the benchmark driver itself, alone for its refusals and
# against a cluster made by mkcluster for its runs.
target_link_libraries(${target} PRIVATE zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit ${CMAKE_SOURCE_DIR}/contrib/qxbench)
add_dependencies(${target} corvex mkcluster qx_ctl qxsh qxbench)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>" QXBENCH_PATH="$<TARGET_FILE:qxbench>")
