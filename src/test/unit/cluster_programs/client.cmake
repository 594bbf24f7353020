# The tests run the cluster programs themselves, on synthesized files and on
# a cluster made by mkcluster.
target_link_libraries(${target} PRIVATE zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
add_dependencies(${target} corvex mkcluster qx_ctl qxsh qx_controldata qx_config qx_resetxlog qx_resetxlog_faulty oidmap orphanlo)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  QX_CONTROLDATA_PATH="$<TARGET_FILE:qx_controldata>" QX_CONFIG_PATH="$<TARGET_FILE:qx_config>"
  QX_RESETXLOG_PATH="$<TARGET_FILE:qx_resetxlog>" QX_RESETXLOG_FAULTY_PATH="$<TARGET_FILE:qx_resetxlog_faulty>"
  OIDMAP_PATH="$<TARGET_FILE:oidmap>" ORPHANLO_PATH="$<TARGET_FILE:orphanlo>")
