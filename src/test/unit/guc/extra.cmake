# The configuration-file reader under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_config_lexer
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/guc/fuzz/config_lexer_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/misc/guc-file.cpp
  EXCLUDE "/utils/misc/guc-file\\.cpp\\.o$"
  ARGS -runs=200000 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/guc/fuzz/config_lexer.dict)

# The generated corvex.conf.sample, byte for byte against the pinned copy
# (data/corvex.conf.sample); a deliberate change to the sample updates both.
add_test(NAME guc_sample_matches_pinned
  COMMAND ${CMAKE_COMMAND} -E compare_files ${CORVEX_BUILD_SHAREDIR}/corvex.conf.sample
          ${CMAKE_CURRENT_SOURCE_DIR}/guc/data/corvex.conf.sample)
set_tests_properties(guc_sample_matches_pinned PROPERTIES LABELS unit TIMEOUT 60)

# The settings generator's checks on broken descriptions.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME guc_gen_checks
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/guc/gen_guc_checks.py ${CMAKE_SOURCE_DIR})
set_tests_properties(guc_gen_checks PROPERTIES LABELS unit TIMEOUT 120)
