/*
 * The logging, loader and process-title parameters with their boot values.
 *
 * TODO(standin): the parameter registry defines and binds these variables;
 * this file goes when it does.
 */
#include "corvex.h"

#include "utils/log_params.h"

#include <syslog.h>

int Log_destination = LOG_DESTINATION_STDERR;
char *Log_line_prefix = const_cast<char *>("");
int Log_error_verbosity = QXERROR_DEFAULT;
int log_min_error_statement = ERROR;
char *syslog_ident_str = const_cast<char *>("corvex");
int syslog_facility = LOG_LOCAL0;
char *application_name = const_cast<char *>("");
char *log_timezone_string = const_cast<char *>("GMT");
char *Dynamic_library_path = const_cast<char *>("$libdir");
bool update_process_title = true;
char *shared_preload_libraries_string = const_cast<char *>("");
char *local_preload_libraries_string = const_cast<char *>("");

/* Read by the lock files. */
#include "postmaster/qxmaster.h"

int PostPortNumber = DEF_QXPORT;
char *UnixSocketDir = const_cast<char *>("");
