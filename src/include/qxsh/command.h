/*
 * Backslash commands: reading the name, running the command, and dealing
 * with arguments it left; and running a script file.
 */
#pragma once

#include "libzq/zqexpbuffer.h"
#include "fe_utils/print.h"
#include "qxsh/qxscan.h"

#include <span>

enum SlashCommandStatus {
    QXSH_CMD_UNKNOWN = 0,
    QXSH_CMD_SEND = 1,
    QXSH_CMD_SKIP_LINE = 2,
    QXSH_CMD_TERMINATE = 3,
    QXSH_CMD_NEWEDIT = 4,
    QXSH_CMD_ERROR = 5
};

/*
 * One backslash command: its name (without the backslash), what runs it,
 * the option letters that may follow the name in any order ("S+" for
 * system objects and detail; "*" when the command checks them itself), and
 * whether the name is matched in any case.
 */
struct SlashCommand {
    const char *name;
    SlashCommandStatus (*run)(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf);
    const char *options = "";
    bool any_case = false;
};

/* Every backslash command the terminal runs, in the order of their names. */
std::span<const SlashCommand> slash_commands();

/* query_buf is null for a command given on the command line. */
SlashCommandStatus HandleSlashCmds(QxshScanState *scan_state, ZQExpBuffer query_buf);
/* Runs a script ("-" for standard input); the input loop's exit status, or 1 when it cannot be opened. */
int process_file(const char *filename, bool single_txn, bool use_relative_path);

/* One output option: its name, the other names it answers to and the values it takes ("|" between them; null when free). */
struct PsetOption {
    const char *name;
    const char *aliases;
    const char *values;
};

std::span<const PsetOption> pset_options();

/* Sets (value not null) or shows one output option; unless quiet the new state is reported. */
bool do_pset(const char *param, const char *value, QueryOutputOptions *popt, bool quiet);
/* The name of an output format, "unknown" for a value that is none. */
const char *_align2string(PrintFormat in);
