# The catalog data generator on fixtures, and the structure of the bootstrap
# script it generated into the share directory.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME catgen_data_and_script
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/catalog/catgen_test.py
          --srcdir ${CMAKE_SOURCE_DIR} --bki ${CORVEX_BUILD_SHAREDIR}/corvex.bki)
set_tests_properties(catgen_data_and_script PROPERTIES LABELS unit TIMEOUT 900)
# The function and index OID constants, the check that refuses them as
# numbers in sources, and the free-OID list.
add_test(NAME catalog_oids
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/catalog/catalog_oids_test.py
          --srcdir ${CMAKE_SOURCE_DIR})
set_tests_properties(catalog_oids PROPERTIES LABELS unit TIMEOUT 300)

# The build's check that refuses catalog column numbers written by hand.
add_test(NAME check_catalog_literals
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/catalog/check_catalog_literals_test.py
          --srcdir ${CMAKE_SOURCE_DIR})
set_tests_properties(check_catalog_literals PROPERTIES LABELS unit TIMEOUT 120)
