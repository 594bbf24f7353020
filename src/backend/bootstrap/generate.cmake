# The bootstrap script reader: Bison makes the parser and its token header,
# Flex the scanner.
find_package(BISON 3.0 REQUIRED)
find_package(FLEX 2.6 REQUIRED)

set(BOOT_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})
set(BOOT_GEN_SRC ${CMAKE_BINARY_DIR}/generated_src/bootstrap)
set(BOOT_GEN_INC ${CMAKE_BINARY_DIR}/include/generated/bootstrap)
file(MAKE_DIRECTORY ${BOOT_GEN_SRC} ${BOOT_GEN_INC})

add_custom_command(
  OUTPUT ${BOOT_GEN_SRC}/bootparse.cpp ${BOOT_GEN_INC}/bootparse.h
  COMMAND ${BISON_EXECUTABLE} -o ${BOOT_GEN_SRC}/bootparse.cpp
          --header=${BOOT_GEN_INC}/bootparse.h ${BOOT_SRC_DIR}/bootparse.y
  DEPENDS ${BOOT_SRC_DIR}/bootparse.y
  COMMENT "Building the bootstrap script grammar"
  VERBATIM)
add_custom_command(
  OUTPUT ${BOOT_GEN_SRC}/bootscanner.cpp
  COMMAND ${FLEX_EXECUTABLE} -o ${BOOT_GEN_SRC}/bootscanner.cpp ${BOOT_SRC_DIR}/bootscanner.l
  DEPENDS ${BOOT_SRC_DIR}/bootscanner.l
  COMMENT "Building the bootstrap script scanner"
  VERBATIM)
add_custom_target(bootparsegen DEPENDS ${BOOT_GEN_SRC}/bootparse.cpp ${BOOT_GEN_INC}/bootparse.h
                                       ${BOOT_GEN_SRC}/bootscanner.cpp)

set_source_files_properties(${BOOT_GEN_SRC}/bootparse.cpp ${BOOT_GEN_SRC}/bootscanner.cpp
  PROPERTIES COMPILE_OPTIONS "-Wno-unused-function;-Wno-sign-compare;-Wno-unused-parameter;-Wno-unused-but-set-variable;-Wno-missing-field-initializers;-Wno-unused-label")
list(APPEND BACKEND_GENERATED_SOURCES ${BOOT_GEN_SRC}/bootparse.cpp ${BOOT_GEN_SRC}/bootscanner.cpp)
list(APPEND BACKEND_GENERATED_DEPS bootparsegen)
