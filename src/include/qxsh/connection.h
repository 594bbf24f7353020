/*
 * The connection commands (\c, \conninfo, \encoding, \password) and the
 * routines that keep the settings record and the connection variables in
 * step with the current connection.
 */
#pragma once

#include "qxsh/command.h"
#include "qxsh/qxscan.h"

/* Connects anew; a null argument takes the current connection's value. True when connected. */
bool do_connect(char *dbname, char *user, char *host, char *port);
/* The next \c argument, or null when absent or an unquoted "-" or empty text (newly allocated). */
char *read_connect_arg(QxshScanState *scan_state);
/* The password read without echo, newly allocated. */
char *prompt_for_password(const char *username);
/* True when new_val is given and old_val is null or different. */
bool param_is_newly_set(const char *old_val, const char *new_val);
/* The version and SSL banner; in_startup adds the version line when the versions agree. */
void connection_warnings(bool in_startup);
void printSSLStatus();

/* The commands themselves, called by the dispatcher with the command name. */
SlashCommandStatus exec_command_connect(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_conninfo();
SlashCommandStatus exec_command_encoding(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_password(const char *cmd, QxshScanState *scan_state);
