# The start-up packet under libFuzzer (clang only), a bounded run in CTest:
# each input is what a client sends first on a connection; new inputs go to
# the build tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(startup_corpus ${CMAKE_BINARY_DIR}/test/startup_corpus)
  file(MAKE_DIRECTORY ${startup_corpus})
  corvex_fuzz_target(fuzz_startup
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/auth/fuzz/startup_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/backend/qxmaster/backend_startup.cpp
    EXCLUDE "/qxmaster/backend_startup\\.cpp\\.o$"
    ARGS -runs=1000 -seed=1 -max_len=11000 ${startup_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/auth/fuzz/corpus)
endif()

# The client library's side of the password exchange, in a program of its own.
if(NOT TARGET auth_zq_client)
  add_executable(auth_zq_client ${CMAKE_CURRENT_SOURCE_DIR}/auth/client/zq_client.cpp)
  target_compile_definitions(auth_zq_client PRIVATE FRONTEND)
  target_link_libraries(auth_zq_client PRIVATE zq)
  set_target_properties(auth_zq_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
endif()
add_dependencies(${target} auth_zq_client)
target_compile_definitions(${target} PRIVATE AUTH_ZQ_CLIENT="$<TARGET_FILE:auth_zq_client>")

# A PAM module that plays scripted conversations, for the pam method's tests.
if(CORVEX_WITH_PAM AND NOT TARGET corvex_test_pam)
  add_library(corvex_test_pam MODULE ${CMAKE_CURRENT_SOURCE_DIR}/auth/pam_module/scripted_conv.cpp)
  target_link_libraries(corvex_test_pam PRIVATE pam)
  set_target_properties(corvex_test_pam PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
endif()
if(CORVEX_WITH_PAM)
  add_dependencies(${target} corvex_test_pam)
  target_compile_definitions(${target} PRIVATE TEST_PAM_MODULE="$<TARGET_FILE:corvex_test_pam>")
endif()
