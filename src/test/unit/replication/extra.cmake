# The connection module, loaded by the tests from the build tree.
add_dependencies(${target} libzqwalreceiver)
target_compile_definitions(${target} PRIVATE WALRCV_MODULE_PATH="$<TARGET_FILE:libzqwalreceiver>")
