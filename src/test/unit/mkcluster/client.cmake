# The tests run the program itself: from a scratch installation with a
# stand-in server script, and once from the build tree with the real server.
add_dependencies(${target} mkcluster corvex)
target_link_libraries(${target} PRIVATE qxport)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  CORVEX_PATH="$<TARGET_FILE:corvex>" BUILD_SHARE_DIR="${CORVEX_BUILD_SHAREDIR}")
