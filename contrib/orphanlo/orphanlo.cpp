/*
 * orphanlo: removes, database by database, the large objects that no column
 * of type oid or lo in a user table refers to, committing every so many
 * removals. Names read from the catalogs reach SQL only as quoted identifiers.
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "libzq/libzq-fe.h"
#include "port/path.h"
#include "port/sprompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct OrphanParams {
    const char *username = nullptr;
    PasswordPrompt prompt_password = TRI_DEFAULT;
    const char *port = nullptr;
    const char *host = nullptr;
    bool verbose = false;
    bool dry_run = false;
    long transaction_limit = 1000;
};

static const char *progname;
/* Read once, kept for every later database. */
static char *password = nullptr;

/* The options in the help's order; -V and -? are answered before parsing, as the first argument only. */
static std::vector<fe_options::Option> option_table(OrphanParams &param)
{
    return {
        {nullptr, 'h', "HOSTNAME", "database server host or socket directory",
         [&param](const char *arg) { param.host = arg; }},
        {nullptr, 'l', "LIMIT", "commit after removing each LIMIT large objects",
         [&param](const char *arg) {
             param.transaction_limit = strtol(arg, nullptr, 10);
             if (param.transaction_limit < 0) {
                 fprintf(stderr, "%s: transaction limit must not be negative (0 disables)\n", progname);
                 exit(1);
             }
         }},
        {nullptr, 'n', nullptr, "don't remove large objects, just show what would be done",
         [&param](const char *) { param.dry_run = param.verbose = true; }},
        {nullptr, 'p', "PORT", "database server port",
         [&param](const char *arg) {
             long port = strtol(arg, nullptr, 10);
             if (port < 1 || port > 65535) {
                 fprintf(stderr, "%s: invalid port number: %s\n", progname, arg);
                 exit(1);
             }
             param.port = arg;
         }},
        {nullptr, 'U', "USERNAME", "user name to connect as", [&param](const char *arg) { param.username = arg; }},
        {nullptr, 'w', nullptr, "never prompt for password",
         [&param](const char *) { param.prompt_password = TRI_NO; }},
        {nullptr, 'W', nullptr, "force password prompt", [&param](const char *) { param.prompt_password = TRI_YES; }},
        {nullptr, 'v', nullptr, "write a lot of progress messages", [&param](const char *) { param.verbose = true; }},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
    };
}

static void usage()
{
    using namespace fe_options;
    printf("%s removes unreferenced large objects from databases.\n\n", progname);
    printf("Usage:\n  %s [OPTION]... DBNAME...\n\n", progname);
    printf("Options:\n");
    OrphanParams unused; /* for the help alone; no action runs */
    fputs(help_text(option_table(unused),
                    {show("-h"), show("-l"), show("-n"), show("-p"), show("-U"), show("-w"), show("-W"), show("-v"),
                     layout_from_here({17, false}), show("--version"), show("--help")},
                    {15, false})
              .c_str(),
          stdout);
    printf("\nReport bugs to the Corvex developers.\n");
}

/* Prints what failed with the library's message, frees the result and closes. */
static int fail(ZQconn *conn, ZQresult *res, const std::string &what)
{
    fprintf(stderr, "%s", what.c_str());
    fprintf(stderr, "%s", ZQerrorMessage(conn));
    ZQclear(res);
    ZQfinish(conn);
    return -1;
}

static bool command_ok(ZQresult *res)
{
    return res != nullptr && ZQresultStatus(res) == ZQRES_COMMAND_OK;
}

static bool tuples_ok(ZQresult *res)
{
    return res != nullptr && ZQresultStatus(res) == ZQRES_TUPLES_OK;
}

static int orphanlo(const char *database, const OrphanParams &param)
{
    if (param.prompt_password == TRI_YES && password == nullptr)
        password = simple_prompt("Password: ", 100, false);

    ZQconn *conn;
    bool new_pass;
    do {
        new_pass = false;
        conn = ZQsetdbLogin(param.host, param.port, nullptr, nullptr, database, param.username, password);
        if (conn == nullptr) {
            fprintf(stderr, "Connection to database \"%s\" failed\n", database);
            return -1;
        }
        if (ZQstatus(conn) == CONNECTION_BAD && ZQconnectionNeedsPassword(conn) && password == nullptr &&
            param.prompt_password != TRI_NO) {
            ZQfinish(conn);
            password = simple_prompt("Password: ", 100, false);
            new_pass = true;
        }
    } while (new_pass);

    if (ZQstatus(conn) == CONNECTION_BAD) {
        fprintf(stderr, "Connection to database \"%s\" failed:\n%s", database, ZQerrorMessage(conn));
        ZQfinish(conn);
        return -1;
    }

    if (param.verbose) {
        fprintf(stdout, "Connected to database \"%s\"\n", database);
        if (param.dry_run)
            fprintf(stdout, "Test run: no large objects will be removed!\n");
    }

    ZQresult *res = ZQexec(conn, "SET search_path = qx_catalog");
    if (!command_ok(res))
        return fail(conn, res, "Failed to set search_path:\n");
    ZQclear(res);

    std::string buf = "CREATE TEMP TABLE vacuum_l AS ";
    if (ZQserverVersion(conn) >= 90000)
        buf += "SELECT oid AS lo FROM qx_largeobject_metadata";
    else
        buf += "SELECT DISTINCT loid AS lo FROM qx_largeobject";
    res = ZQexec(conn, buf.c_str());
    if (!command_ok(res))
        return fail(conn, res, "Failed to create temp table:\n");
    ZQclear(res);

    res = ZQexec(conn, "ANALYZE vacuum_l");
    if (!command_ok(res))
        return fail(conn, res, "Failed to vacuum temp table:\n");
    ZQclear(res);

    /* Every non-system column that can hold a large object's identifier. */
    buf = "SELECT s.nspname, c.relname, a.attname ";
    buf += "FROM qx_class c, qx_attribute a, qx_namespace s, qx_type t ";
    buf += "WHERE a.attnum > 0 AND NOT a.attisdropped ";
    buf += "      AND a.attrelid = c.oid ";
    buf += "      AND a.atttypid = t.oid ";
    buf += "      AND c.relnamespace = s.oid ";
    buf += "      AND t.typname in ('oid', 'lo') ";
    buf += "      AND c.relkind = 'r'";
    buf += "      AND s.nspname !~ '^qx_'";
    res = ZQexec(conn, buf.c_str());
    if (!tuples_ok(res))
        return fail(conn, res, "Failed to find OID columns:\n");

    for (int i = 0; i < ZQntuples(res); i++) {
        const char *schema = ZQgetvalue(res, i, 0), *table = ZQgetvalue(res, i, 1), *field = ZQgetvalue(res, i, 2);
        if (param.verbose)
            fprintf(stdout, "Checking %s in %s.%s\n", field, schema, table);
        char *qschema = ZQescapeIdentifier(conn, schema, strlen(schema));
        char *qtable = ZQescapeIdentifier(conn, table, strlen(table));
        char *qfield = ZQescapeIdentifier(conn, field, strlen(field));
        if (qschema == nullptr || qtable == nullptr || qfield == nullptr) {
            fprintf(stderr, "Out of memory\n");
            ZQfreemem(qschema);
            ZQfreemem(qtable);
            ZQfreemem(qfield);
            ZQclear(res);
            ZQfinish(conn);
            return -1;
        }
        std::string del = std::string("DELETE FROM vacuum_l WHERE lo IN (SELECT ") + qfield + " FROM " + qschema +
                          "." + qtable + ")";
        ZQresult *res2 = ZQexec(conn, del.c_str());
        if (!command_ok(res2)) {
            std::string what = std::string("Failed to check ") + qfield + " in table " + qschema + "." + qtable + ":\n";
            ZQfreemem(qschema);
            ZQfreemem(qtable);
            ZQfreemem(qfield);
            ZQclear(res);
            return fail(conn, res2, what);
        }
        ZQclear(res2);
        ZQfreemem(qschema);
        ZQfreemem(qtable);
        ZQfreemem(qfield);
    }
    ZQclear(res);

    res = ZQexec(conn, "begin");
    if (!command_ok(res))
        return fail(conn, res, "Failed to start transaction:\n");
    ZQclear(res);

    res = ZQexec(conn, "SELECT lo FROM vacuum_l");
    if (!tuples_ok(res))
        return fail(conn, res, "Failed to read temp table:\n");

    long matched = ZQntuples(res), deleted = 0;
    bool success = true;
    for (int i = 0; i < matched; i++) {
        Oid lo = Oid(strtoul(ZQgetvalue(res, i, 0), nullptr, 10));
        if (param.verbose) {
            fprintf(stdout, "\rRemoving lo %6u   ", lo);
            fflush(stdout);
        }
        if (!param.dry_run) {
            if (lo_unlink(conn, lo) < 0) {
                fprintf(stderr, "\nFailed to remove lo %u: ", lo);
                fprintf(stderr, "%s", ZQerrorMessage(conn));
                if (ZQtransactionStatus(conn) == ZQTRANS_INERROR) {
                    success = false;
                    break;
                }
                continue;
            }
        }
        deleted++;
        if (param.transaction_limit > 0 && deleted % param.transaction_limit == 0) {
            ZQresult *res2 = ZQexec(conn, "commit");
            if (!command_ok(res2)) {
                ZQclear(res);
                return fail(conn, res2, "Failed to commit transaction:\n");
            }
            ZQclear(res2);
            res2 = ZQexec(conn, "begin");
            if (!command_ok(res2)) {
                ZQclear(res);
                return fail(conn, res2, "Failed to start transaction:\n");
            }
            ZQclear(res2);
        }
    }
    ZQclear(res);

    res = ZQexec(conn, "commit");
    if (!command_ok(res))
        return fail(conn, res, "Failed to commit transaction:\n");
    ZQclear(res);
    ZQfinish(conn);

    if (param.verbose) {
        if (param.dry_run)
            fprintf(stdout, "\rWould remove %ld large objects from database \"%s\".\n", deleted, database);
        else if (success)
            fprintf(stdout, "\rSuccessfully removed %ld large objects from database \"%s\".\n", deleted, database);
        else
            fprintf(stdout, "\rRemoval from database \"%s\" failed at object %ld of %ld.\n", database, deleted,
                    matched);
    }
    return (param.dry_run || success) ? 0 : -1;
}

int main(int argc, char **argv)
{
    progname = get_progname(argv[0]);
    fe_options::answer_help_or_version(argc, argv, usage, "orphanlo (Corvex) " QX_VERSION);
    OrphanParams param;
    int first = fe_options::parse_options(argc, argv, option_table(param), progname);
    if (first >= argc) {
        fprintf(stderr, "orphanlo: missing required argument: database name\n");
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }

    int rc = 0;
    for (; first < argc; first++)
        if (orphanlo(argv[first], param) != 0)
            rc++;
    /* An exit status holds 8 bits: 256 failures must not read as success. */
    return rc > 255 ? 255 : rc;
}
