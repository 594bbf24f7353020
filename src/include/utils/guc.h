/*
 * Configuration parameters: what check, assign and show routines see.
 *
 * TODO(standin): the parameter registry, contexts, sources and
 * set_config_option come with the configuration-parameter machinery.
 */
#pragma once

#include "corvex.h"

/* A check routine refuses by returning false after setting these. */
extern char *GUC_check_errmsg_string;
extern char *GUC_check_errdetail_string;
extern char *GUC_check_errhint_string;
extern int GUC_check_errcode_value;

#define GUC_check_errcode(sqlerrcode) (GUC_check_errcode_value = (sqlerrcode))
#define GUC_check_errmsg(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errmsg_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errdetail(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errdetail_string = format_elog_string(__VA_ARGS__))
#define GUC_check_errhint(...) \
    (pre_format_elog_string(errno, TEXTDOMAIN), GUC_check_errhint_string = format_elog_string(__VA_ARGS__))
