# A sibling program that prints a version line, for the executable look-up
# tests, and the client-flavour tests linked with the client library alone.
add_executable(qx_version_fixture ${CMAKE_CURRENT_SOURCE_DIR}/port/fixtures/version_fixture.cpp)
set_target_properties(qx_version_fixture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(${target} qx_version_fixture)
target_compile_definitions(${target} PRIVATE
  QX_VERSION_FIXTURE="$<TARGET_FILE:qx_version_fixture>")

add_executable(unit_port_client ${CMAKE_CURRENT_SOURCE_DIR}/port/client/port_client_test.cpp)
target_compile_definitions(unit_port_client PRIVATE FRONTEND
  QX_VERSION_FIXTURE="$<TARGET_FILE:qx_version_fixture>")
target_include_directories(unit_port_client PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/port ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(unit_port_client PRIVATE qxport unit_client_main)
set_target_properties(unit_port_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
add_dependencies(unit_port_client qx_version_fixture)
corvex_discover_tests(unit_port_client)
