# The text, bytea, codec, array and oid input and receive functions under
# libFuzzer (clang only), a bounded run in CTest, in a stand-alone backend of
# a booted template1.
corvex_fuzz_target(fuzz_value_input
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/varlena/fuzz/value_input_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/varlena.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/encode.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/array_io.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/arrayfuncs.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/arrayutils.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/oid.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/boot_cluster.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/template1_backend.cpp
  EXCLUDE "/utils/adt/(varlena|encode|array_io|arrayfuncs|arrayutils|oid)\\.cpp\\.o$"
  INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/varlena
  ARGS -runs=200000 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/varlena/fuzz/value_input.dict)
