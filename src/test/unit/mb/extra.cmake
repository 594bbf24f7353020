# The encoding-name table is compiled into client programs too: a probe built
# in the client flavour checks that build and its way of reporting.
if(NOT TARGET mb_encnames_probe)
  add_executable(mb_encnames_probe ${CMAKE_CURRENT_SOURCE_DIR}/mb/fe/encnames_probe.cpp)
  target_compile_definitions(mb_encnames_probe PRIVATE FRONTEND)
  target_link_libraries(mb_encnames_probe PRIVATE qxport)
  set_target_properties(mb_encnames_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
endif()
add_dependencies(${target} mb_encnames_probe)
target_compile_definitions(${target} PRIVATE MB_ENCNAMES_PROBE="$<TARGET_FILE:mb_encnames_probe>")

# Conversion procedures in a module, as the conversion machinery finds them.
add_library(mb_conv_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/mb/module/conv_test_module.cpp)
set_target_properties(mb_conv_test_module PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test)
target_include_directories(mb_conv_test_module PRIVATE ${CMAKE_BINARY_DIR}/include/generated)
if(BACKEND_GENERATED_DEPS)
  add_dependencies(mb_conv_test_module ${BACKEND_GENERATED_DEPS})
endif()
add_dependencies(${target} mb_conv_test_module)
target_compile_definitions(${target} PRIVATE MB_CONV_TEST_MODULE="$<TARGET_FILE:mb_conv_test_module>")

# The conversion modules the server ships, loaded from where the build puts them.
foreach(conv_module utf8_latin1_conv utf8_ascii_conv ascii_mic_conv ${CORVEX_UTF8_MAP_MODULES}
    latin_mic_conv latin2_win1250_conv cyrillic_mic_conv euckr_mic_conv euccn_mic_conv eucjp_sjis_conv
    euctw_big5_conv sjis2004_euc2004_conv)
  add_dependencies(${target} ${conv_module})
  string(TOUPPER ${conv_module} conv_module_upper)
  target_compile_definitions(${target} PRIVATE ${conv_module_upper}_MODULE="$<TARGET_FILE:${conv_module}>")
endforeach()
# The tests of the table-driven modules read the generated tables themselves.
target_include_directories(${target} PRIVATE ${CORVEX_UTF8_MAPS_DIR})
