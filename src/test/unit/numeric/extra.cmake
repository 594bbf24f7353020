# The float, numeric and money input functions under libFuzzer (clang only),
# a bounded run in CTest.
corvex_fuzz_target(fuzz_numeric_input
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/numeric/fuzz/value_input_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/float.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/float_math.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/float_aggs.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/numeric.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/numeric_arith.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/numeric_conv.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/numeric_transcend.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/cash.cpp
  EXCLUDE "/utils/adt/(float|float_math|float_aggs|numeric|numeric_arith|numeric_conv|numeric_transcend|cash)\\.cpp\\.o$"
  INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/numeric
  ARGS -runs=200000 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/numeric/fuzz/value_input.dict)
