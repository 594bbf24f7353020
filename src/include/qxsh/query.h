/*
 * Sending the user's statements and showing what comes back: transaction
 * blocks for AUTOCOMMIT off, the ON_ERROR_ROLLBACK savepoint, cursor
 * fetching for FETCH_COUNT, timing, notices and notifications.
 */
#pragma once

#include "libzq/libzq-fe.h"

/* True when everything worked. */
bool SendQuery(const char *query);
/* Statements that must not be wrapped in BEGIN when autocommit is off. */
bool command_no_begin(const char *query);
bool is_select_command(const char *query);
/* Skips white space and comments, "--" to the end of the line and nested block comments. */
const char *skip_white_space(const char *query);
