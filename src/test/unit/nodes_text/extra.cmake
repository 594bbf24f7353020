# The round-trip test builds its sample trees with generated test code.
get_property(nodegen_test_sources GLOBAL PROPERTY NODEGEN_TEST_SOURCES)
get_property(nodegen_test_dir GLOBAL PROPERTY NODEGEN_TEST_DIR)
target_sources(${target} PRIVATE ${nodegen_test_sources})
target_include_directories(${target} PRIVATE ${nodegen_test_dir})
add_dependencies(${target} nodegen)
