# Catalog data generator: the schemas and rows under src/include/catalog
# become the OID constants, the built-in function table, the stand-in
# catalog's rows, the hard-wired bootstrap tables and the bootstrap script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(CATGEN_DIR ${CMAKE_CURRENT_LIST_DIR}/gen)
file(GLOB CATGEN_SCRIPTS CONFIGURE_DEPENDS ${CATGEN_DIR}/*.py)
file(GLOB CATGEN_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/include/catalog/schema/*.schema
  ${CMAKE_SOURCE_DIR}/src/include/catalog/data/*)
set(CATGEN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include/generated)
set(CATGEN_SOURCE_DIR ${CMAKE_BINARY_DIR}/generated_src/catalog)
set(CATGEN_BKI ${CORVEX_BUILD_SHAREDIR}/corvex.bki)
set(CATGEN_OUTPUTS
  ${CATGEN_INCLUDE_DIR}/catalog/qx_oids.h
  ${CATGEN_INCLUDE_DIR}/catalog/bootstrap_tables.h
  ${CATGEN_INCLUDE_DIR}/catalog/qx_columns.h
  ${CATGEN_INCLUDE_DIR}/utils/fmgrprotos.h
  ${CATGEN_SOURCE_DIR}/fmgrtab.cpp
  ${CATGEN_BKI})

# The generator rewrites only files whose text changed; a stamp records the run.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/catgen.stamp
  BYPRODUCTS ${CATGEN_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${CATGEN_DIR}/gen_catalog.py --srcdir ${CMAKE_SOURCE_DIR}
          --include-dir ${CATGEN_INCLUDE_DIR} --source-dir ${CATGEN_SOURCE_DIR} --bki ${CATGEN_BKI}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/catgen.stamp
  DEPENDS ${CATGEN_INPUTS} ${CATGEN_SCRIPTS}
  COMMENT "Generating catalog data"
  VERBATIM)
add_custom_target(catgen DEPENDS ${CMAKE_BINARY_DIR}/catgen.stamp)
install(FILES ${CATGEN_BKI} DESTINATION ${CORVEX_SHAREDIR})

list(APPEND BACKEND_GENERATED_SOURCES ${CATGEN_SOURCE_DIR}/fmgrtab.cpp)
list(APPEND BACKEND_GENERATED_DEPS catgen)

# Function and index OIDs are named through catalog/qx_oids.h: a source that
# writes one as a number fails the build at that line.
set(CATOID_CHECK ${CMAKE_SOURCE_DIR}/scripts/check_catalog_oids.py)
file(GLOB_RECURSE CATOID_CHECKED_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/backend/*.c ${CMAKE_SOURCE_DIR}/src/backend/*.cpp ${CMAKE_SOURCE_DIR}/src/backend/*.h
  ${CMAKE_SOURCE_DIR}/src/include/*.h ${CMAKE_SOURCE_DIR}/src/include/*.hpp
  ${CMAKE_SOURCE_DIR}/src/pl/*.cpp ${CMAKE_SOURCE_DIR}/src/pl/*.h
  ${CMAKE_SOURCE_DIR}/contrib/*.c ${CMAKE_SOURCE_DIR}/contrib/*.cpp ${CMAKE_SOURCE_DIR}/contrib/*.h)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/catalog_oids_checked.stamp
  COMMAND ${Python3_EXECUTABLE} ${CATOID_CHECK} --srcdir ${CMAKE_SOURCE_DIR}
          --stamp ${CMAKE_BINARY_DIR}/catalog_oids_checked.stamp
  DEPENDS ${CATOID_CHECK} ${CATOID_CHECKED_SOURCES} ${CATGEN_INPUTS} ${CATGEN_SCRIPTS}
  COMMENT "Checking that sources name function and index OIDs"
  VERBATIM)
add_custom_target(check_catalog_oids ALL DEPENDS ${CMAKE_BINARY_DIR}/catalog_oids_checked.stamp)
