/*
 * The configuration parameters that steer log output, module loading and
 * the process title, as the variables that code reads directly. Only
 * set_config_option changes them.
 */
#pragma once

#include "c.h"

/* Bits of log_destination. */
#define LOG_DESTINATION_STDERR 1
#define LOG_DESTINATION_SYSLOG 2
#define LOG_DESTINATION_CSVLOG 8

/* Values of log_error_verbosity. */
#define QXERROR_TERSE 0
#define QXERROR_DEFAULT 1
#define QXERROR_VERBOSE 2

extern int Log_destination;
#include "guc_vars/utils/log_params.h"
