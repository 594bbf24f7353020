# Planning under libFuzzer (clang only), a bounded run in CTest: each input
# is planned in a stand-alone backend of a booted template1.
corvex_fuzz_target(fuzz_plan
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/optimizer_top/fuzz/plan_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/optimizer/plan/planner.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/optimizer/plan/setrefs.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/statement_analysis.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/boot_cluster.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/template1_backend.cpp
  EXCLUDE "/optimizer/plan/(planner|setrefs)\\.cpp\\.o$"
  ARGS -runs=300 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/analyze/fuzz/analyze.dict)
