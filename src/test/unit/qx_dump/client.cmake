# The tests run the dump and restore programs against clusters made by
# mkcluster, and restore plain scripts with qxsh; the version checks talk to
# the client library tests' stand-in server. The archive files are tested
# through the programs' own library too.
target_link_libraries(${target} PRIVATE zq qxdump_common)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit ${CMAKE_SOURCE_DIR}/src/test/unit/libzq)
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit/libzq/fake_server.cpp)
add_dependencies(${target} qx_dump qx_restore qx_dumpall corvex mkcluster qx_ctl qxsh modstamp flatsrc_fdw qx_upgrade_support
  stub_seclabel)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  QX_DUMP_PATH="$<TARGET_FILE:qx_dump>" QX_RESTORE_PATH="$<TARGET_FILE:qx_restore>"
  QX_DUMPALL_PATH="$<TARGET_FILE:qx_dumpall>")
# The dependency sort is tested on its own too, without a server.
target_link_libraries(${target} PRIVATE qxdump_common)
