# The regular-expression engine under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_regex
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/regex/fuzz/regex_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/regex/regcomp.cpp ${CMAKE_SOURCE_DIR}/src/backend/regex/regc_lex.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/regex/regc_color.cpp ${CMAKE_SOURCE_DIR}/src/backend/regex/regc_nfa.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/regex/regc_locale.cpp ${CMAKE_SOURCE_DIR}/src/backend/regex/rege_dfa.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/regex/regexec.cpp ${CMAKE_SOURCE_DIR}/src/backend/regex/regerror.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/regex/regprefix.cpp
  EXCLUDE "/regex/reg[a-z_]*\\.cpp\\.o$"
  ARGS -runs=100000 -seed=1 -max_len=96 -timeout=20 -dict=${CMAKE_CURRENT_SOURCE_DIR}/regex/fuzz/regex.dict)
