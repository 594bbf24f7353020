/*
 * What the maintenance clients (dbadd, dbdrop, roleadd, roledrop, langadd,
 * langdrop, dbvacuum, tabcluster, idxrebuild) share: connecting with one
 * password retry, the maintenance-database fallback, running a statement and
 * stopping on failure, help and version, yes/no questions, the cancel key, and
 * the checked form of a table or index name given on the command line.
 */
#pragma once

#include "fe_utils/option_table.h"
#include "libzq/libzq-fe.h"
#include "libzq/zqexpbuffer.h"
#include "port/sprompt.h"

#include <functional>
#include <string>
#include <vector>

using help_handler = std::function<void(const char *progname)>;

/* The connection options every maintenance client takes (-h, -p, -U, -w, -W), and -e. */
struct ConnectionOptions {
    const char *host = nullptr, *port = nullptr, *username = nullptr;
    PasswordPrompt prompt_password = TRI_DEFAULT;
    bool echo = false;
};

/*
 * A program's table: the connection options and -e first, writing co (in
 * the order every program has had them: getopt lists an ambiguous
 * abbreviation's candidates in table order), then the program's own, then
 * --help and --version (answered before parsing, by
 * handle_help_version_opts). username_help is -U's help line.
 */
std::vector<fe_options::Option> program_table(ConnectionOptions &co, const std::vector<fe_options::Option> &own,
                                              const char *username_help = "user name to connect as");

/* --maintenance-db, writing *maintenance_db. */
fe_options::Option maintenance_db_option(const char *&maintenance_db);

/* What a help says around its options. */
struct HelpFrame {
    const char *what, *usage;
    bool maintenance_db;            /* whether the connection options show --maintenance-db */
    const char *epilogue = nullptr; /* text after the connection options */
};

/*
 * The help: "<progname> <what>\n\nUsage:\n  <progname> <usage>\n", the
 * "Options:" heading and the rows of the program's options, the
 * "Connection options:" part, the epilogue, then the line for bug
 * reports; in the layout.
 */
void print_help(const char *progname, const HelpFrame &frame, const std::vector<fe_options::Option> &table,
                const std::vector<fe_options::HelpRow> &option_rows, const fe_options::HelpLayout &layout);

/*
 * Sends a statement that returns no rows (echoing shown when echo is set);
 * when it fails, prints "<progname>: <failure>: <the library's message>"
 * and exits 1.
 */
void run_statement(ZQconn *conn, const char *sql, const char *shown, bool echo, const char *progname,
                   const std::string &failure);

/*
 * An open connection; with fail_ok a connection the server refused gives
 * null. Every other failure prints its message and exits 1.
 */
ZQconn *connectDatabase(const char *dbname, const char *pghost, const char *pgport, const char *pguser,
                        PasswordPrompt prompt_password, const char *progname, bool fail_ok);

/* The named maintenance database, else "corvex", else "template1". */
ZQconn *connectMaintenanceDatabase(const char *maintenance_db, const char *pghost, const char *pgport,
                                   const char *pguser, PasswordPrompt prompt_password, const char *progname);

/* Runs a statement that returns rows; the caller frees the result. Exits 1 on failure. */
ZQresult *executeQuery(ZQconn *conn, const char *query, const char *progname, bool echo);

/* Runs a statement that returns no rows. Exits 1 on failure. */
void executeCommand(ZQconn *conn, const char *query, const char *progname, bool echo);

/*
 * Runs one statement through the extended protocol (which takes exactly one)
 * with the cancel slot set; true when it completed.
 */
bool executeMaintenanceCommand(ZQconn *conn, const char *query, bool echo);

/* Looks at the first argument only: --help/-? and --version/-V end the program. */
void handle_help_version_opts(int argc, char *argv[], const char *fixed_progname, help_handler hlp);

/* The effective user's login name; exits 1 when it has none. */
const char *get_user_name(const char *progname);

/* Asks until the answer is "y" (true) or "n" (false). */
bool yesno_prompt(const char *question);

/* The default database of a program that works on one: QXDATABASE, QXUSER, the current user. */
const char *default_database(const char *progname);

/* The program's common failures, each ending it with status 1. */
[[noreturn]] void try_help_and_exit(const char *progname);
[[noreturn]] void too_many_arguments(const char *progname, const char *first);

/* The cancel slot for the running command, and the SIGINT handler that uses it. */
void SetCancelConn(ZQconn *conn);
void ResetCancelConn();
void setup_cancel_handler();

/*
 * A table or index name from -t/-i as an optionally schema-qualified name,
 * each part plain (folded to lower case, as the server would) or
 * double-quoted, written back with every part quoted as needed; with
 * allow_columns, one parenthesised column list may follow. False for anything
 * else (a second statement, stray punctuation).
 */
bool parse_object_name(const char *text, bool allow_columns, std::string *out);
