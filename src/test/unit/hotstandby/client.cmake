# A primary, a standby fed from its archive and a cluster for restores: the
# tests run the cluster programs and talk to the servers through libzq.
target_link_libraries(${target} PRIVATE zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
add_dependencies(${target} corvex libzqwalreceiver mkcluster qx_ctl qxsh)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>")
