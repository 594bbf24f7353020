# Test modules for the loader: one shared library per variant, in a module
# directory of their own (with a plugins/ subdirectory for restricted loads).
set(DFMGR_TEST_LIBDIR ${CMAKE_BINARY_DIR}/test/dfmgr_lib)
set(dfmgr_fixture_variants
  "fixture_good:GOOD:."
  "fixture_counted:GOOD:."
  "fixture_linked:GOOD:."
  "fixture_nomagic:NO_MAGIC:."
  "fixture_namedatalen32:NAMEDATALEN32:."
  "fixture_v91:V91:."
  "fixture_many:MANY:."
  "fixture_length:LENGTH:."
  "fixture_float8byref:FLOAT8BYREF:."
  "fixture_failinit:GOOD,FIXTURE_FAIL_INIT:."
  "fixture_plugin:GOOD:plugins")
foreach(variant ${dfmgr_fixture_variants})
  string(REPLACE ":" ";" parts "${variant}")
  list(GET parts 0 mod_name)
  list(GET parts 1 mod_defs)
  list(GET parts 2 mod_subdir)
  add_library(${mod_name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/dfmgr/fixtures/fixture_module.cpp)
  string(REPLACE "," ";" mod_defs "${mod_defs}")
  list(GET mod_defs 0 mod_kind)
  target_compile_definitions(${mod_name} PRIVATE FIXTURE_${mod_kind} FIXTURE_NAME="${mod_name}")
  list(LENGTH mod_defs n_defs)
  if(n_defs GREATER 1)
    list(GET mod_defs 1 extra_def)
    target_compile_definitions(${mod_name} PRIVATE ${extra_def})
  endif()
  set_target_properties(${mod_name} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${DFMGR_TEST_LIBDIR}/${mod_subdir})
  add_dependencies(${target} ${mod_name})
endforeach()
target_compile_definitions(${target} PRIVATE DFMGR_TEST_LIBDIR="${DFMGR_TEST_LIBDIR}")
