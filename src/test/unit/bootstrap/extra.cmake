# Bootstrap runs start the server program itself.
add_dependencies(${target} corvex)

# The bootstrap script's scanner under libFuzzer (clang only): a bounded run
# in CTest, starting from the generated script.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(boot_corpus ${CMAKE_BINARY_DIR}/test/boot_script_corpus)
  file(MAKE_DIRECTORY ${boot_corpus})
  set(boot_gen ${CMAKE_BINARY_DIR}/generated_src/bootstrap)
  corvex_fuzz_target(fuzz_boot_script
    DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/bootstrap/fuzz/script_reader_fuzz.cpp
    SOURCES ${boot_gen}/bootscanner.cpp
    EXCLUDE "/bootstrap/bootscanner\\.cpp\\.o$"
    DEPENDS bootparsegen catgen
    ARGS -runs=100000 -seed=1 -max_len=512 ${boot_corpus} ${CORVEX_BUILD_SHAREDIR})
  set_source_files_properties(${boot_gen}/bootscanner.cpp DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-missing-field-initializers;-Wno-unused-label")
endif()
