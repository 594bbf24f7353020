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

# The Ispell dictionaries come from Debian's dictionary packages, under the
# lower-case base names that dictionary options must use; each package's
# copyright file is installed beside its files.
set(TSEARCH_ISPELL_OUTPUTS)
function(tsearch_dictionary_file package source target)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "the Ispell dictionary file ${source} comes from the Debian package ${package}, "
                        "which is not installed (scripts/install-deps.sh installs it)")
  endif()
  if(source MATCHES "\\.gz$")
    add_custom_command(
      OUTPUT ${TSEARCH_DATA_DIR}/${target}
      COMMAND sh -c "gzip -dc '${source}' > '${TSEARCH_DATA_DIR}/${target}'"
      DEPENDS ${source}
      COMMENT "Decompressing ${target}"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${TSEARCH_DATA_DIR}/${target}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${TSEARCH_DATA_DIR}/${target}
      DEPENDS ${source}
      VERBATIM)
  endif()
  set(TSEARCH_ISPELL_OUTPUTS ${TSEARCH_ISPELL_OUTPUTS} ${TSEARCH_DATA_DIR}/${target} PARENT_SCOPE)
endfunction()
tsearch_dictionary_file(hunspell-en-us /usr/share/hunspell/en_US.dic en_us.dict)
tsearch_dictionary_file(hunspell-en-us /usr/share/hunspell/en_US.aff en_us.affix)
tsearch_dictionary_file(hunspell-en-us /usr/share/doc/hunspell-en-us/copyright en_us.copyright)
tsearch_dictionary_file(ienglish-common /usr/share/ispell/english.aff english.affix)
tsearch_dictionary_file(ienglish-common /usr/share/doc/ienglish-common/copyright english.copyright)
tsearch_dictionary_file(iamerican /usr/share/ispell/american.med+.mwl.gz american.dict)
tsearch_dictionary_file(iamerican /usr/share/doc/iamerican/copyright american.copyright)

# The project's own small Ispell files, for tests of exact behaviour.
foreach(f regress.dict regress.affix)
  add_custom_command(
    OUTPUT ${TSEARCH_DATA_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${TSEARCH_SRC_DIR}/data/${f} ${TSEARCH_DATA_DIR}/${f}
    DEPENDS ${TSEARCH_SRC_DIR}/data/${f}
    VERBATIM)
  list(APPEND TSEARCH_ISPELL_OUTPUTS ${TSEARCH_DATA_DIR}/${f})
endforeach()

add_custom_target(tsearch_data ALL DEPENDS ${TSEARCH_STOP_FILES} ${TSEARCH_DATA_DIR}/example.syn
                                           ${TSEARCH_DATA_DIR}/example.ths ${TSEARCH_ISPELL_OUTPUTS})
list(APPEND BACKEND_GENERATED_DEPS tsearch_data)
