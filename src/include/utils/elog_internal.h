/*
 * Between the report machinery and its output: the routines that turn a
 * finished report into server-log lines and client messages. Only elog.cpp
 * and the output module use this.
 */
#pragma once

#include "lib/stringinfo.h"
#include "utils/elog.h"

/* Writes the report to the server log in the configured formats. */
void send_message_to_server_log(ErrorData *edata);
/* Sends the report to the client (protocol 3 fields or the old text). */
void send_message_to_frontend(ErrorData *edata);
/* The prefix of a server-log line (log_line_prefix escapes) appended to buf. */
void log_line_prefix(StringInfo buf, ErrorData *edata);
/* Writes the report as one CSV record to the collector. */
void write_csvlog(ErrorData *edata);
/* Sends text to syslog at the given priority, in numbered pieces when long. */
void write_syslog(int level, const char *line);
/* Writes data to standard error in collector-pipe chunks of kind dest (1 or 8). */
void write_pipe_chunks(const char *data, int len, int dest);
/* Writes the bytes to standard error in one write. */
void write_console(const char *line, int len);
/* The display name of a severity level ("ERROR", "LOG", ...). */
const char *error_severity(int elevel);
/*
 * Replaces each %m of a format by the errno text, doubling that text's own %
 * signs; the result is a new string in the current context.
 */
char *expand_errno_format(const char *fmt, const char *errtext);
