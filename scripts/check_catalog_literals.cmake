# Catalog column numbers and counts come from the catalog generator alone:
# the build fails on a source file that writes one by hand.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CATALOG_LITERALS_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/check_catalog_literals.py)
file(GLOB_RECURSE CATALOG_LITERALS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.c ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
  ${CMAKE_SOURCE_DIR}/contrib/*.c ${CMAKE_SOURCE_DIR}/contrib/*.cpp ${CMAKE_SOURCE_DIR}/contrib/*.h)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/catalog_literals.stamp
  COMMAND ${Python3_EXECUTABLE} ${CATALOG_LITERALS_SCRIPT} --stamp ${CMAKE_BINARY_DIR}/catalog_literals.stamp
          ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/contrib
  DEPENDS ${CATALOG_LITERALS_SOURCES} ${CATALOG_LITERALS_SCRIPT}
  COMMENT "Checking for catalog column numbers written by hand"
  VERBATIM)
add_custom_target(check_catalog_literals ALL DEPENDS ${CMAKE_BINARY_DIR}/catalog_literals.stamp)
