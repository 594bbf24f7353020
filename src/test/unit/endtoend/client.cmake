# The tests run the programs themselves: set-up, control, the terminal and the server.
target_link_libraries(${target} PRIVATE zq)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit)
add_dependencies(${target} corvex mkcluster qx_ctl qxsh)
# A standby streams from its primary over SSL and over a plain socket.
add_dependencies(${target} libzqwalreceiver)
target_compile_definitions(${target} PRIVATE MKCLUSTER_PATH="$<TARGET_FILE:mkcluster>"
  QX_CTL_PATH="$<TARGET_FILE:qx_ctl>" QXSH_PATH="$<TARGET_FILE:qxsh>")
# A test loads the regression module with the password check.
add_dependencies(${target} regress_security)
# Tests preload the contrib module that delays failed logins and install the
# upgrade support functions and an extension to record without its script.
add_dependencies(${target} authpause qx_upgrade_support strfuzzy sslstatus)
# The inspection and trigger modules, installed by their tests.
add_dependencies(${target} pageview qxstattuple qx_buffercache qx_freespacemap qxrowlocks refcheck seqfill changenotify)
# The statement statistics and plan logger modules, preloaded or loaded by sessions.
add_dependencies(${target} qx_stat_statements planlogger)
# A test runs a long loop of the procedural language.
add_dependencies(${target} plqxsql)
# The Kerberos tests act as clients of the Kerberos libraries themselves.
if(CORVEX_WITH_KRB5)
  target_link_libraries(${target} PRIVATE krb5)
endif()
if(CORVEX_WITH_GSSAPI)
  target_link_libraries(${target} PRIVATE gssapi_krb5)
endif()
# The radius method's test talks to the tests' fake RADIUS server.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/test/unit/support/fake_radius.cpp)
# The README's examples run as written: the file itself and the dump programs they call.
target_compile_definitions(${target} PRIVATE CORVEX_README="${CMAKE_SOURCE_DIR}/README.md")
add_dependencies(${target} qx_dump qx_restore)
