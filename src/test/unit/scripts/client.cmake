# The tests run the maintenance clients themselves against a cluster made by
# mkcluster, and their name checking in process.
target_link_libraries(${target} PRIVATE qxscripts_common)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
set(scripts_programs dbadd dbdrop roleadd roledrop langadd langdrop dbvacuum tabcluster idxrebuild)
add_dependencies(${target} corvex mkcluster qx_ctl qxsh ${scripts_programs})
# A procedural language of the regression modules, for langadd and langdrop.
add_dependencies(${target} regress_lang)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>"
  SCRIPTS_BINDIR="$<TARGET_FILE_DIR:dbadd>")
