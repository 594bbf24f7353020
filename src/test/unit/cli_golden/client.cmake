# The tests run every client program's command line, as a user types it, and
# compare what it prints and returns with the recorded outcome.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
target_link_libraries(${target} PRIVATE zq)
set(cli_golden_programs dbadd dbdrop roleadd roledrop langadd langdrop dbvacuum tabcluster idxrebuild
  mkcluster qx_resetxlog qx_controldata qx_config qx_ctl qx_basebackup qx_receivexlog qx_standby
  qx_archivecleanup qx_test_fsync qx_test_timing qx_upgrade qx_dump qx_restore qx_dumpall qxsh
  qxbench ecqx oidmap orphanlo)
# mkcluster looks for the server beside it before it checks some of its options.
add_dependencies(${target} ${cli_golden_programs} corvex)
set(cli_golden_paths "")
foreach(program ${cli_golden_programs})
  string(APPEND cli_golden_paths "${program}=$<TARGET_FILE:${program}>,")
endforeach()
target_compile_definitions(${target} PRIVATE CLI_GOLDEN_PROGRAMS="${cli_golden_paths}")
# The shared program runner's header names these too.
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>")
