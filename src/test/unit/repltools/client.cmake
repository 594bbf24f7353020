# The replication client programs: the streaming client and the tar
# handling in process against a scripted sender, the programs themselves
# against it and against clusters made by mkcluster, and the offline
# programs on scratch directories.
target_link_libraries(${target} PRIVATE qxstreamclient zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
set(repltools_programs qx_basebackup qx_receivexlog qx_standby qx_archivecleanup qx_test_fsync qx_test_timing)
add_dependencies(${target} corvex libzqwalreceiver mkcluster qx_ctl qxsh ${repltools_programs})
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  REPLTOOLS_BINDIR="$<TARGET_FILE_DIR:qx_basebackup>")
