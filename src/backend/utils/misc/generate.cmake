# Settings generator: guc_params.def becomes the registry's five tables with
# the variables they bind, the groups' enumeration (utils/guc_groups.h) and
# names, those variables' extern declarations (one header under guc_vars/ per
# hand-written header that includes it) and the installed corvex.conf.sample. gen/gen_guc.py says what it checks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(GUCGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gen/gen_guc.py)
set(GUCGEN_DEF ${CMAKE_CURRENT_LIST_DIR}/guc_params.def)
set(GUCGEN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include/generated)
set(GUCGEN_SOURCE ${CMAKE_BINARY_DIR}/generated_src/utils/guc_params_gen.cpp)
set(GUCGEN_SAMPLE ${CORVEX_BUILD_SHAREDIR}/corvex.conf.sample)

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${GUCGEN_SCRIPT} --srcdir ${CMAKE_SOURCE_DIR} --list-outputs
  OUTPUT_VARIABLE gucgen_listing
  RESULT_VARIABLE gucgen_rc
  ERROR_VARIABLE gucgen_err)
if(NOT gucgen_rc EQUAL 0)
  message(FATAL_ERROR "settings generator: ${gucgen_err}")
endif()
# Re-run the listing when the set of headers named changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GUCGEN_DEF} ${GUCGEN_SCRIPT})
string(REPLACE "\n" ";" gucgen_lines "${gucgen_listing}")
set(GUCGEN_OUTPUTS ${GUCGEN_SOURCE} ${GUCGEN_SAMPLE} ${GUCGEN_INCLUDE_DIR}/utils/guc_groups.h)
foreach(line ${gucgen_lines})
  if(line MATCHES "^header (.+)$")
    list(APPEND GUCGEN_OUTPUTS ${GUCGEN_INCLUDE_DIR}/${CMAKE_MATCH_1})
  endif()
endforeach()

# The generator rewrites only files whose text changed; a stamp records the run.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/gucgen.stamp
  BYPRODUCTS ${GUCGEN_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${GUCGEN_SCRIPT} --srcdir ${CMAKE_SOURCE_DIR}
          --include-dir ${GUCGEN_INCLUDE_DIR} --source-dir ${CMAKE_BINARY_DIR}/generated_src/utils
          --sample ${GUCGEN_SAMPLE}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/gucgen.stamp
  DEPENDS ${GUCGEN_DEF} ${GUCGEN_SCRIPT}
  COMMENT "Generating the settings"
  VERBATIM)
add_custom_target(gucgen DEPENDS ${CMAKE_BINARY_DIR}/gucgen.stamp)
install(FILES ${GUCGEN_SAMPLE} DESTINATION ${CORVEX_SHAREDIR})

list(APPEND BACKEND_GENERATED_SOURCES ${GUCGEN_SOURCE})
list(APPEND BACKEND_GENERATED_DEPS gucgen)
