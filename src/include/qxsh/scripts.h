/*
 * Commands that leave the terminal for the file system, the editor and the shell:
 * writing the query buffer (\w), saving the history (\s), changing
 * directory (\cd), the environment (\setenv), shell commands (\!) and the
 * query output (\o).
 */
#pragma once

#include "libzq/zqexpbuffer.h"
#include "qxsh/command.h"
#include "qxsh/qxscan.h"

/* Runs the editor on a file (at a line when above 0); true when it exited with status 0. */
bool editFile(const char *fname, int lineno);
/*
 * Edits the query buffer in a temporary file, or the named file; when the
 * file changed, the buffer gets its new text and *edited (when given) is set.
 */
bool do_edit(const char *filename_arg, ZQExpBuffer query_buf, int lineno, bool *edited);
/* Takes a trailing line number off a function description: the number, -1 when none, 0 on error. */
int strip_lineno_from_funcdesc(char *func);

/* Runs a command through the shell, or an interactive shell for a null command; true on success. */
bool do_shell(const char *command);

SlashCommandStatus exec_command_write(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf);
SlashCommandStatus exec_command_s(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_cd(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_setenv(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_shell(QxshScanState *scan_state);
SlashCommandStatus exec_command_out(QxshScanState *scan_state);
SlashCommandStatus exec_command_edit(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf);
SlashCommandStatus exec_command_ef(QxshScanState *scan_state, ZQExpBuffer query_buf);
SlashCommandStatus exec_command_sf(const char *cmd, QxshScanState *scan_state);
