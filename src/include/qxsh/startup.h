/*
 * The terminal's start-up: the command line, the connection and the
 * start-up files.
 */
#pragma once

enum StartupAction {
    ACT_NOTHING = 0,
    ACT_SINGLE_SLASH = 1,
    ACT_LIST_DB = 2,
    ACT_SINGLE_QUERY = 3,
    ACT_FILE = 4
};

struct StartupOptions {
    char *dbname;
    char *host;
    char *port;
    char *username;
    char *logfilename;
    StartupAction action;
    char *action_string;
    bool no_readline;
    bool no_qxshrc;
    bool single_txn;
};

/* Clears options and applies every option; exits on a bad one. */
void parse_qxsh_options(int argc, char *argv[], StartupOptions *options);
void process_qxshrc(const char *argv0);
void process_qxshrc_file(const char *filename);
void showVersion();
/* The whole start-up and the chosen action; the process exit status. */
int qxsh_main(int argc, char *argv[]);
