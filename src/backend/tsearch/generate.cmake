# The data files of the text-search dictionaries, in the share directory's
# tsearch_data: stop-word lists written from the system's
# liblingua-stopwords-perl lists, and the project's own sample files.
find_program(PERL_EXECUTABLE perl)
if(NOT PERL_EXECUTABLE)
  message(FATAL_ERROR "perl is needed to write the text-search stop-word lists (Debian package perl)")
endif()
execute_process(COMMAND ${PERL_EXECUTABLE} -MLingua::StopWords -e 1
                RESULT_VARIABLE TSEARCH_STOPWORDS_MISSING OUTPUT_QUIET ERROR_QUIET)
if(TSEARCH_STOPWORDS_MISSING)
  message(FATAL_ERROR "the text-search stop-word lists come from the Debian package liblingua-stopwords-perl, "
                      "which is not installed (scripts/install-deps.sh installs it)")
endif()

set(TSEARCH_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TSEARCH_DATA_DIR ${CORVEX_BUILD_SHAREDIR}/tsearch_data)
file(MAKE_DIRECTORY ${TSEARCH_DATA_DIR})
# One list per language of the stemming dictionaries that the package has
# (it has none for turkish).
set(TSEARCH_STOP_FILES "")
foreach(pair da:danish de:german en:english es:spanish fi:finnish fr:french hu:hungarian it:italian
             nl:dutch no:norwegian pt:portuguese ro:romanian ru:russian sv:swedish)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 code)
  list(GET pair 1 language)
  add_custom_command(
    OUTPUT ${TSEARCH_DATA_DIR}/${language}.stop
    COMMAND ${PERL_EXECUTABLE} ${TSEARCH_SRC_DIR}/write_stopwords.pl ${code} ${TSEARCH_DATA_DIR}/${language}.stop
    DEPENDS ${TSEARCH_SRC_DIR}/write_stopwords.pl
    COMMENT "Writing the ${language} stop-word list"
    VERBATIM)
  list(APPEND TSEARCH_STOP_FILES ${TSEARCH_DATA_DIR}/${language}.stop)
endforeach()
add_custom_command(
  OUTPUT ${TSEARCH_DATA_DIR}/example.syn
  COMMAND ${CMAKE_COMMAND} -E copy ${TSEARCH_SRC_DIR}/data/example.syn ${TSEARCH_DATA_DIR}/example.syn
  DEPENDS ${TSEARCH_SRC_DIR}/data/example.syn
  VERBATIM)
add_custom_command(
  OUTPUT ${TSEARCH_DATA_DIR}/example.ths
  COMMAND ${CMAKE_COMMAND} -E copy ${TSEARCH_SRC_DIR}/data/example.ths ${TSEARCH_DATA_DIR}/example.ths
  DEPENDS ${TSEARCH_SRC_DIR}/data/example.ths
  VERBATIM)
add_custom_target(tsearch_data ALL DEPENDS ${TSEARCH_STOP_FILES} ${TSEARCH_DATA_DIR}/example.syn
                                           ${TSEARCH_DATA_DIR}/example.ths)
list(APPEND BACKEND_GENERATED_DEPS tsearch_data)
