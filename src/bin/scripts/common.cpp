/*
 * The routines the maintenance clients share. The SIGINT handler writes only
 * fixed texts with write(2) and asks the library for a cancel, both safe in a
 * signal handler.
 */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "port/path.h"
#include "port/sprompt.h"
#include "fe_utils/string_utils.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

// The request that SIGINT should cancel, or null when there is none. It is shared between the
// normal flow and handle_sigint(); SetCancelConn() and ResetCancelConn() own it and free it.
static volatile ZQcancelRequest *cancelConn = nullptr;

/*
 * Connects with *password (null: none yet); a password read here is left in
 * *password for the caller, who frees it.
 */
static ZQconn *connect_with_password(const char *dbname, const char *pghost, const char *pgport, const char *pguser,
                                     PasswordPrompt prompt_password, const char *progname, bool fail_ok,
                                     char **password)
{
    // A forced prompt is skipped when *password is already set, which lets a second call reuse the
    // first call's answer.
    if (prompt_password == TRI_YES && *password == nullptr)
        *password = simple_prompt("Password: ", 100, false);

    ZQconn *conn;
    bool new_pass;
    do {
        const char *keywords[7] = {"host", "port", "user", "password", "dbname", "fallback_application_name", nullptr};
        // Names and values pair up by position and both lists end with null. They are built inside
        // the loop because *password may have changed since the last pass.
        const char *values[7] = {pghost, pgport, pguser, *password, dbname, progname, nullptr};
        new_pass = false;
        conn = ZQconnectdbParams(keywords, values, 1);
        // A null connection ends the program even with fail_ok, which covers only a connection
        // that reports CONNECTION_BAD.
        if (conn == nullptr) {
            fprintf(stderr, "%s: could not connect to database %s\n", progname, dbname);
            exit(1);
        }
        // Asks only if the server wanted a password, none has been given and prompting is allowed.
        // Once *password is set, another refusal leaves the loop, so a wrong password is not asked
        // for again.
        if (ZQstatus(conn) == CONNECTION_BAD && ZQconnectionNeedsPassword(conn) && *password == nullptr &&
            prompt_password != TRI_NO) {
            // The failed connection is closed before the prompt, as the next pass opens a new one.
            ZQfinish(conn);
            *password = simple_prompt("Password: ", 100, false);
            new_pass = true;
        }
    } while (new_pass);

    if (ZQstatus(conn) == CONNECTION_BAD) {
        if (fail_ok) {
            ZQfinish(conn);
            return nullptr;
        }
        fprintf(stderr, "%s: could not connect to database %s: %s", progname, dbname, ZQerrorMessage(conn));
        exit(1);
    }
    return conn;
}

static void forget_password(char *password)
{
    // Null is normal here: no password was read if the server did not ask for one.
    if (password != nullptr) {
        memset(password, 0, strlen(password));
        free(password);
    }
}

// Returns null only with fail_ok; otherwise a failed connection ends the program. The caller
// closes the connection it gets.
ZQconn *connectDatabase(const char *dbname, const char *pghost, const char *pgport, const char *pguser,
                        PasswordPrompt prompt_password, const char *progname, bool fail_ok)
{
    char *password = nullptr;
    ZQconn *conn = connect_with_password(dbname, pghost, pgport, pguser, prompt_password, progname, fail_ok, &password);
    forget_password(password);
    return conn;
}

ZQconn *connectMaintenanceDatabase(const char *maintenance_db, const char *pghost, const char *pgport,
                                   const char *pguser, PasswordPrompt prompt_password, const char *progname)
{
    // A database named by the user is the only one tried, and failing to reach it ends the program
    // instead of moving on to the fallbacks.
    if (maintenance_db != nullptr)
        return connectDatabase(maintenance_db, pghost, pgport, pguser, prompt_password, progname, false);
    /* The fallback tries the same login again: a password given once is not asked twice. */
    char *password = nullptr;
    // fail_ok is true for the first try, so that a failure returns null and leads to "template1".
    // The second try passes false, so this function does not return null.
    ZQconn *conn = connect_with_password("corvex", pghost, pgport, pguser, prompt_password, progname, true, &password);
    if (conn == nullptr)
        conn = connect_with_password("template1", pghost, pgport, pguser, prompt_password, progname, false, &password);
    forget_password(password);
    return conn;
}

// For queries that return rows: a result with any other status, even a successful command, ends
// the program. The caller must clear the result.
ZQresult *executeQuery(ZQconn *conn, const char *query, const char *progname, bool echo)
{
    if (echo)
        printf("%s\n", query);
    ZQresult *res = ZQexec(conn, query);
    if (res == nullptr || ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        // The message is fetched from the connection, so it has to be printed before ZQfinish().
        fprintf(stderr, "%s: query failed: %s", progname, ZQerrorMessage(conn));
        fprintf(stderr, "%s: query was: %s\n", progname, query);
        ZQfinish(conn);
        exit(1);
    }
    return res;
}

// The counterpart of executeQuery() for statements without rows: it expects ZQRES_COMMAND_OK and
// clears the result itself.
void executeCommand(ZQconn *conn, const char *query, const char *progname, bool echo)
{
    if (echo)
        printf("%s\n", query);
    ZQresult *res = ZQexec(conn, query);
    if (res == nullptr || ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: query failed: %s", progname, ZQerrorMessage(conn));
        fprintf(stderr, "%s: query was: %s\n", progname, query);
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(res);
}

// Leaves a failure to the caller: it returns false with the connection still open, so the error
// text can still be read from it.
bool executeMaintenanceCommand(ZQconn *conn, const char *query, bool echo)
{
    if (echo)
        printf("%s\n", query);
    // Without the flush, an echoed command could sit in the buffer until after a long run, or
    // appear after messages on stderr.
    fflush(stdout);
    SetCancelConn(conn);
    ZQresult *res = ZQexecParams(conn, query, 0, nullptr, nullptr, nullptr, nullptr, 0);
    // The request is dropped as soon as the command ends, so a later SIGINT finds null and sends
    // no cancel for finished work.
    ResetCancelConn();
    bool ok = res != nullptr && ZQresultStatus(res) == ZQRES_COMMAND_OK;
    ZQclear(res);
    return ok;
}

// The help text uses the name the program was started by, the version line the fixed name, which
// stays the same if the executable is renamed.
void handle_help_version_opts(int argc, char *argv[], const char *fixed_progname, help_handler hlp)
{
    fe_options::answer_help_or_version(
        argc, argv, [&] { hlp(get_progname(argv[0])); }, std::string(fixed_progname) + " (Corvex) " QX_VERSION);
}

// The handlers hold references into co, so co must outlive the table and stay in place. They store
// the argument pointers without copying the text. The two password options write one field, so the
// handler that runs last decides.
std::vector<fe_options::Option> program_table(ConnectionOptions &co, const std::vector<fe_options::Option> &own,
                                              const char *username_help)
{
    auto point = [](const char *&setting) { return [&setting](const char *arg) { setting = arg; }; };
    auto prompt = [&co](PasswordPrompt p) { return [&co, p](const char *) { co.prompt_password = p; }; };
    std::vector<fe_options::Option> table = {
        {"host", 'h', "HOSTNAME", "database server host or socket directory", point(co.host)},
        {"port", 'p', "PORT", "database server port", point(co.port)},
        {"username", 'U', "USERNAME", username_help, point(co.username)},
        {"no-password", 'w', nullptr, "never prompt for password", prompt(TRI_NO)},
        {"password", 'W', nullptr, "force password prompt", prompt(TRI_YES)},
        {"echo", 'e', nullptr, "show the commands being sent to the server", [&co](const char *) { co.echo = true; }},
    };
    table.insert(table.end(), own.begin(), own.end());
    table.push_back({"help", 0, nullptr, "show this help, then exit", nullptr});
    table.push_back({"version", 0, nullptr, "output version information, then exit", nullptr});
    return table;
}

// The handler writes through the reference, so the caller's variable must outlive the option. If
// the option is not given, the variable keeps its value, and null makes
// connectMaintenanceDatabase() use its fallbacks.
fe_options::Option maintenance_db_option(const char *&maintenance_db)
{
    return {"maintenance-db", 0, "DBNAME", "alternate maintenance database",
            [&maintenance_db](const char *arg) { maintenance_db = arg; }};
}

void print_help(const char *progname, const HelpFrame &frame, const std::vector<fe_options::Option> &table,
                const std::vector<fe_options::HelpRow> &option_rows, const fe_options::HelpLayout &layout)
{
    using fe_options::show;
    std::vector<fe_options::HelpRow> rows = {fe_options::text("\nOptions:\n")};
    rows.insert(rows.end(), option_rows.begin(), option_rows.end());
    rows.insert(rows.end(), {fe_options::text("\nConnection options:\n"), show("--host"), show("--port"),
                             show("--username"), show("--no-password"), show("--password")});
    // program_table() does not add this option itself, so a program that sets frame.maintenance_db
    // must put maintenance_db_option() among its own options.
    if (frame.maintenance_db)
        rows.push_back(show("--maintenance-db"));
    if (frame.epilogue != nullptr)
        rows.push_back(fe_options::text(frame.epilogue));
    printf("%s %s\n\n", progname, frame.what);
    printf("Usage:\n");
    printf("  %s %s\n", progname, frame.usage);
    fputs(fe_options::help_text(table, rows, layout).c_str(), stdout);
    printf("\nReport bugs to the Corvex developers.\n");
}

void run_statement(ZQconn *conn, const char *sql, const char *shown, bool echo, const char *progname,
                   const std::string &failure)
{
    // The text shown may differ from the statement sent, and no newline is added, so shown must
    // bring its own.
    if (echo)
        printf("%s", shown);
    ZQresult *result = ZQexec(conn, sql);
    if (ZQresultStatus(result) != ZQRES_COMMAND_OK) {
        fprintf(stderr, "%s: %s: %s", progname, failure.c_str(), ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQclear(result);
}

const char *get_user_name(const char *progname)
{
    // getpwuid() can return null without setting errno when the user has no entry. Clearing it
    // first tells the cases apart: 0 is then reported as ENOENT.
    errno = 0;
    const passwd *pw = getpwuid(geteuid());
    if (pw == nullptr) {
        fprintf(stderr, "%s: could not obtain information about current user: %s\n", progname,
                strerror(errno != 0 ? errno : ENOENT));
        exit(1);
    }
    // getpwuid() returns static storage that a later call may overwrite, hence the copy.
    return qx_strdup(pw->pw_name);
}

bool yesno_prompt(const char *question)
{
    char prompt[256];
    // A question too long for the buffer is cut, and the "(y/n)" at the end is lost first.
    snprintf(prompt, sizeof(prompt), "%s (%s/%s) ", question, "y", "n");
    for (;;) {
        char *resp = simple_prompt(prompt, 1, true);
        // Only a lower-case "y" or "n" ends the loop; "Y" brings the hint and the question again.
        // Each answer is freed before the next one is read.
        if (strcmp(resp, "y") == 0) {
            free(resp);
            return true;
        }
        if (strcmp(resp, "n") == 0) {
            free(resp);
            return false;
        }
        free(resp);
        printf("Please answer \"%s\" or \"%s\".\n", "y", "n");
    }
}

// The result must not be freed: it is either environment memory or an allocated user name, and the
// caller cannot tell which. A variable that is set but empty is still used.
const char *default_database(const char *progname)
{
    if (const char *db = getenv("QXDATABASE"))
        return db;
    if (const char *user = getenv("QXUSER"))
        return user;
    return get_user_name(progname);
}

void try_help_and_exit(const char *progname)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

// Does not return, since try_help_and_exit() ends the program.
void too_many_arguments(const char *progname, const char *first)
{
    fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, first);
    try_help_and_exit(progname);
}

void SetCancelConn(ZQconn *conn)
{
    ZQcancelRequest *old = const_cast<ZQcancelRequest *>(cancelConn);
    // Cleared before the old request is freed, so that a SIGINT arriving in between finds null and
    // not freed memory. ResetCancelConn() keeps the same order.
    cancelConn = nullptr;
    if (old != nullptr)
        ZQfreeCancel(old);
    cancelConn = ZQgetCancel(conn);
}

void ResetCancelConn()
{
    ZQcancelRequest *old = const_cast<ZQcancelRequest *>(cancelConn);
    cancelConn = nullptr;
    if (old != nullptr)
        ZQfreeCancel(old);
}

static void write_stderr_text(const char *text)
{
    ssize_t rc = write(STDERR_FILENO, text, strlen(text));
    (void) rc;
}

static void handle_sigint(int)
{
    // The signal may land between a failed call and the code that reads its errno, as in
    // get_user_name(); ZQcancel() and write() could change the value, so it is put back at the
    // end.
    int save_errno = errno;
    ZQcancelRequest *cancel = const_cast<ZQcancelRequest *>(cancelConn);
    if (cancel != nullptr) {
        char errbuf[256];
        if (ZQcancel(cancel, errbuf, sizeof(errbuf)))
            write_stderr_text("Cancel request sent\n");
        else {
            write_stderr_text("Could not send cancel request: ");
            write_stderr_text(errbuf);
        }
    }
    errno = save_errno;
}

// Once installed, SIGINT no longer ends the program: with no request registered the handler does
// nothing. Of the query routines here, only executeMaintenanceCommand() registers one.
void setup_cancel_handler()
{
    zqsignal(SIGINT, handle_sigint);
}

/* One identifier at *p: plain (folded to lower case) or double-quoted with "" for a quote. */
static bool parse_identifier(const char *&p, std::string *ident)
{
    ident->clear();
    if (*p == '"') {
        p++;
        for (;;) {
            if (*p == '\0')
                return false;
            // A doubled quote stands for one: p moves to the second and the push below stores it,
            // so "a""b" in quotes yields a"b. A single quote ends the name.
            if (*p == '"') {
                if (p[1] != '"')
                    break;
                p++;
            }
            ident->push_back(*p++);
        }
        p++;
        // An empty quoted name is refused. Quoted text keeps its case, unlike plain names.
        return !ident->empty();
    }
    auto start_char = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; };
    auto next_char = [&](unsigned char c) { return start_char(c) || (c >= '0' && c <= '9') || c == '$'; };
    if (!start_char(static_cast<unsigned char>(*p)))
        return false;
    while (next_char(static_cast<unsigned char>(*p))) {
        char c = *p++;
        // Only ASCII letters are folded; bytes from 0x80 up pass unchanged. "Foo$1" becomes
        // "foo$1".
        ident->push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return true;
}

static void skip_blanks(const char *&p)
{
    // Newlines are not skipped, so a name followed by one fails the final test in
    // parse_object_name().
    while (*p == ' ' || *p == '\t')
        p++;
}

// Accepts name or schema.name, plus a column list if allowed, and rebuilds it in *out from the
// parsed parts. On false *out may hold a partial result and must not be used.
bool parse_object_name(const char *text, bool allow_columns, std::string *out)
{
    const char *p = text;
    std::string ident;
    out->clear();
    skip_blanks(p);
    if (!parse_identifier(p, &ident))
        return false;
    *out = fmtId(ident.c_str());
    // One qualifier at most, with no blanks around the dot: "a.b.c" and "a .b" both leave text
    // over and fail at the end.
    if (*p == '.') {
        p++;
        if (!parse_identifier(p, &ident))
            return false;
        *out += ".";
        *out += fmtId(ident.c_str());
    }
    skip_blanks(p);
    if (allow_columns && *p == '(') {
        p++;
        *out += " (";
        for (bool first = true;; first = false) {
            skip_blanks(p);
            // A name is required after "(" and after each comma, so "t()" and "t(a,)" are refused.
            if (!parse_identifier(p, &ident))
                return false;
            if (!first)
                *out += ", ";
            *out += fmtId(ident.c_str());
            skip_blanks(p);
            if (*p == ')')
                break;
            if (*p != ',')
                return false;
            p++;
        }
        p++;
        *out += ")";
        skip_blanks(p);
    }
    // The whole text must be used up: "t x" fails here, and so does "t(a)" when columns are not
    // allowed.
    return *p == '\0';
}
