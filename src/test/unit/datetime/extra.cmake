# The date/time input functions under libFuzzer (clang only), a bounded run in CTest.
corvex_fuzz_target(fuzz_datetime_input
  DRIVER ${CMAKE_CURRENT_SOURCE_DIR}/datetime/fuzz/datetime_fuzz.cpp
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/datetime/dt_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/datetime.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/timestamp.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/date.cpp ${CMAKE_SOURCE_DIR}/src/backend/utils/adt/nabstime.cpp
  EXCLUDE "/utils/adt/(datetime|timestamp|date|nabstime)\\.cpp\\.o$"
  ARGS -runs=200000 -seed=1 -max_len=256 -dict=${CMAKE_CURRENT_SOURCE_DIR}/datetime/fuzz/datetime.dict)
