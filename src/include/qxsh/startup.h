/*
 * The terminal's start-up: the command line, the connection and the
 * start-up files.
 */
#pragma once

#include "fe_utils/option_table.h"

#include <string>
#include <vector>

enum StartupAction {
    ACT_NOTHING = 0,
    ACT_SINGLE_SLASH = 1,
    ACT_LIST_DB = 2,
    ACT_SINGLE_QUERY = 3,
    ACT_FILE = 4
};

struct StartupOptions {
    const char *dbname;
    const char *host;
    const char *port;
    const char *username;
    const char *logfilename;
    StartupAction action;
    const char *action_string;
    bool no_readline;
    bool no_qxshrc;
    bool single_txn;
};

/* The help lines of the options whose default the environment or the account gives, made when the help is shown. */
struct DefaultsHelp {
    std::string dbname, host, port, username;
};

/*
 * The options, in the order getopt must see them: it lists the candidates
 * of an ambiguous abbreviation in this order, which the help's grouping
 * does not follow. Their actions write options and the settings; -V and
 * -? (--help) answer anywhere on the line.
 */
std::vector<fe_options::Option> qxsh_option_table(StartupOptions &options, char *argv[],
                                                  const DefaultsHelp &defaults);
/* Clears options and applies every option; exits on a bad one. */
void parse_qxsh_options(int argc, char *argv[], StartupOptions *options);
void process_qxshrc(const char *argv0);
void process_qxshrc_file(const char *filename);
void showVersion();
/* The whole start-up and the chosen action; the process exit status. */
int qxsh_main(int argc, char *argv[]);
