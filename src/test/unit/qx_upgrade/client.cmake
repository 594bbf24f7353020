# The tests call the tool's routines in process and run the tool itself,
# on stand-in installations that print fixed listings and on two clusters
# made by mkcluster.
target_link_libraries(${target} PRIVATE qx_upgrade_core zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit ${CMAKE_SOURCE_DIR}/src/bin/qx_upgrade)
add_dependencies(${target} qx_upgrade qx_upgrade_killable qx_dumpall corvex mkcluster qx_ctl qxsh qx_controldata qx_config qx_resetxlog dbvacuum
  qx_upgrade_support refcheck modstamp stub_seclabel)
target_compile_definitions(${target} PRIVATE QX_UPGRADE_PATH="$<TARGET_FILE:qx_upgrade>"
  QX_UPGRADE_KILLABLE_PATH="$<TARGET_FILE:qx_upgrade_killable>"
  MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>" QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  BUILD_BINDIR="$<TARGET_FILE_DIR:qx_ctl>" BUILD_PKGLIBDIR="${CORVEX_BUILD_PKGLIBDIR}"
  BUILD_SHAREDIR="${CORVEX_BUILD_SHAREDIR}")
