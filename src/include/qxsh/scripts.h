/*
 * Commands that leave the terminal for the file system and the shell:
 * writing the query buffer (\w), saving the history (\s), changing
 * directory (\cd), the environment (\setenv), shell commands (\!) and the
 * query output (\o).
 */
#pragma once

#include "libzq/zqexpbuffer.h"
#include "qxsh/command.h"
#include "qxsh/qxscan.h"

/* Runs a command through the shell, or an interactive shell for a null command; true on success. */
bool do_shell(const char *command);

SlashCommandStatus exec_command_write(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf);
SlashCommandStatus exec_command_s(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_cd(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_setenv(const char *cmd, QxshScanState *scan_state);
SlashCommandStatus exec_command_shell(QxshScanState *scan_state);
SlashCommandStatus exec_command_out(QxshScanState *scan_state);
