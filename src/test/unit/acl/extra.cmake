# The aclitem text parser under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_aclitem_input
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/acl/fuzz/aclitem_fuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/acl.cpp
  EXCLUDE "/utils/adt/acl\\.cpp\\.o$"
  ARGS -runs=200000 -seed=1 -max_len=160 -dict=${CMAKE_CURRENT_SOURCE_DIR}/acl/fuzz/aclitem.dict)
