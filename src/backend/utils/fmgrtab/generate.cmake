# The built-in function table and the entry-point declarations, generated
# from the function rows of the catalog data.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FMGRTAB_DATA ${CMAKE_SOURCE_DIR}/src/include/catalog/data/qx_proc.dat)
set(FMGRTAB_SCRIPT ${CMAKE_SOURCE_DIR}/src/backend/utils/fmgrtab/gen_fmgrtab.py)
set(FMGRTAB_CPP ${CMAKE_BINARY_DIR}/backend/utils/fmgrtab/fmgrtab.cpp)
set(FMGRTAB_PROTOS ${CMAKE_BINARY_DIR}/include/generated/utils/fmgrprotos.h)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/backend/utils/fmgrtab ${CMAKE_BINARY_DIR}/include/generated/utils)
add_custom_command(
  OUTPUT ${FMGRTAB_CPP} ${FMGRTAB_PROTOS}
  COMMAND Python3::Interpreter ${FMGRTAB_SCRIPT} ${FMGRTAB_DATA} ${FMGRTAB_CPP} ${FMGRTAB_PROTOS}
  DEPENDS ${FMGRTAB_DATA} ${FMGRTAB_SCRIPT}
  COMMENT "Generating the built-in function table"
  VERBATIM)
add_custom_target(fmgrtab_generated DEPENDS ${FMGRTAB_CPP} ${FMGRTAB_PROTOS})
list(APPEND BACKEND_GENERATED_SOURCES ${FMGRTAB_CPP})
list(APPEND BACKEND_GENERATED_DEPS fmgrtab_generated)
