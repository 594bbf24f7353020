/*
 * oidmap: tells which database, tablespace or relation lies behind the
 * numbered directories and files of a data directory, and the reverse, as a
 * right-aligned text table. Every value taken from the command line reaches
 * the server as an escaped string literal.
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

/* A growable list of copied strings. */
struct ElementList {
    // Owns copies of the arguments, in the order given. Repeated options such as -t a -t b add up
    // here instead of replacing one another.
    std::vector<std::string> elements;
};

// Filled by the actions in option_table and read by everything after it. The indexes and systables
// flags matter only when all tables of a database are listed; a search by OID, filenode or name
// covers those kinds anyway.
struct LookupOptions {
    ElementList tables, oids, filenodes;
    // No option sets nodb; main does so when no database was named.
    bool quiet = false, systables = false, indexes = false, nodb = false, extended = false, tablespaces = false;
    const char *dbname = nullptr, *hostname = nullptr, *port = nullptr, *username = nullptr;
};

// Set first thing in main, because help and error messages print it.
static const char *progname;

static void help();

/* The options in the help's order; --help, -? and -V are answered before parsing, as the first argument only. */
static std::vector<fe_options::Option> option_table(LookupOptions &o)
{
    // Builds an action that appends to one list. It captures the list by reference, as the other
    // actions do with o, so the options must outlive the returned table.
    auto add_to = [](ElementList &list) { return [&list](const char *arg) { list.elements.emplace_back(arg); }; };
    return {
        {nullptr, 'd', "DBNAME", "database to connect to", [&o](const char *arg) { o.dbname = arg; }},
        {nullptr, 'f', "FILENODE", "show info for table with given file node", add_to(o.filenodes)},
        {nullptr, 'H', "HOSTNAME", "database server host or socket directory",
         [&o](const char *arg) { o.hostname = arg; }},
        {nullptr, 'i', nullptr, "show indexes and sequences too", [&o](const char *) { o.indexes = true; }},
        {nullptr, 'o', "OID", "show info for table with given OID", add_to(o.oids)},
        {nullptr, 'p', "PORT", "database server port number", [&o](const char *arg) { o.port = arg; }},
        {nullptr, 'q', nullptr, "quiet (don't show headers)", [&o](const char *) { o.quiet = true; }},
        {nullptr, 's', nullptr, "show all tablespaces", [&o](const char *) { o.tablespaces = true; }},
        {nullptr, 'S', nullptr, "show system objects too", [&o](const char *) { o.systables = true; }},
        {nullptr, 't', "TABLE", "show info for named table", add_to(o.tables)},
        {nullptr, 'U', "NAME", "connect as specified database user", [&o](const char *arg) { o.username = arg; }},
        {nullptr, 'x', nullptr, "extended (show additional columns)", [&o](const char *) { o.extended = true; }},
        /* Only the letter -h is parsed: --help later on the line is letters to getopt. */
        {"help", 'h', nullptr, "show this help, then exit", nullptr},
        {nullptr, 'h', nullptr, nullptr, [](const char *) { help(); exit(0); }},
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
    };
}

static void help()
{
    printf("%s helps examining the file structure used by Corvex.\n\n"
           "Usage:\n  %s [OPTION]...\n\n"
           "Options:\n",
           progname, progname);
    LookupOptions unused; /* for the help alone; no action runs */
    // The text comes from the same table that drives parsing, so a new option shows up in both.
    fputs(fe_options::help_text(option_table(unused), {17, false}).c_str(), stdout);
    printf("\nThe default action is to show all database OIDs.\n\n"
           "Report bugs to the Corvex developers.\n");
}

/* The elements as a comma list of escaped string literals; empty for an empty list. */
static std::string get_comma_elts(ZQconn *conn, const ElementList &list)
{
    std::string out;
    for (const std::string &e : list.elements) {
        if (!out.empty())
            out += ",";
        // Room for every byte to be doubled plus the terminator: the 3 bytes of a'b get a buffer
        // of 7.
        std::vector<char> escaped(2 * e.size() + 1);
        int error = 0;
        ZQescapeStringConn(conn, escaped.data(), e.c_str(), e.size(), &error);
        // Text that cannot be escaped ends the program, so no partly escaped value gets into a
        // query.
        if (error != 0) {
            fprintf(stderr, "%s: %s", progname, ZQerrorMessage(conn));
            ZQfinish(conn);
            exit(1);
        }
        out += "'";
        // Added as a C string, so copying stops at the terminator and the spare room in the buffer
        // is left out.
        out += escaped.data();
        out += "'";
    }
    return out;
}

// Returns an open connection or exits. The first attempt has no password; if the server asks for
// one, the user is prompted and one more attempt follows.
static ZQconn *sql_conn(const LookupOptions &my_opts)
{
    char *password = nullptr;
    bool new_pass;
    ZQconn *conn;
    do {
        new_pass = false;
        conn = ZQsetdbLogin(my_opts.hostname, my_opts.port, nullptr, nullptr, my_opts.dbname, my_opts.username,
                            password);
        if (conn == nullptr) {
            fprintf(stderr, "%s: could not connect to database %s\n", "oidmap", my_opts.dbname);
            exit(1);
        }
        // The test for a null password limits this to one prompt. A wrong password fails the test
        // on the second round, leaves the loop and is reported below.
        if (ZQstatus(conn) == CONNECTION_BAD && ZQconnectionNeedsPassword(conn) && password == nullptr) {
            ZQfinish(conn);
            password = simple_prompt("Password: ", 100, false);
            new_pass = true;
        }
    } while (new_pass);
    // Overwritten before it is freed, so that the password does not stay behind in released
    // memory.
    if (password != nullptr) {
        memset(password, 0, strlen(password));
        free(password);
    }
    if (ZQstatus(conn) == CONNECTION_BAD) {
        fprintf(stderr, "%s: could not connect to database %s: %s", "oidmap", my_opts.dbname, ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    return conn;
}

// Runs one query and prints its result as a right-aligned table. On failure it prints the message
// and the query, closes the connection and exits, so callers need no check of their own.
static void sql_exec(ZQconn *conn, const std::string &todo, bool quiet)
{
    ZQresult *res = ZQexec(conn, todo.c_str());
    // Statuses above ZQRES_TUPLES_OK count as failure, and so does having no result at all.
    if (res == nullptr || ZQresultStatus(res) > ZQRES_TUPLES_OK) {
        fprintf(stderr, "oidmap: query failed: %s\n", ZQerrorMessage(conn));
        fprintf(stderr, "oidmap: query was: %s\n", todo.c_str());
        ZQclear(res);
        ZQfinish(conn);
        exit(-1);
    }
    int nfields = ZQnfields(res), ntups = ZQntuples(res);
    /* Widths in bytes, as the values are stored. */
    std::vector<int> length(static_cast<size_t>(nfields), 0);
    int total = 0;
    for (int j = 0; j < nfields; j++) {
        // The header sets the least width even in quiet mode, so leaving it out does not shift the
        // rows.
        length[size_t(j)] = int(strlen(ZQfname(res, j)));
        for (int i = 0; i < ntups; i++) {
            int l = int(strlen(ZQgetvalue(res, i, j)));
            if (l > length[size_t(j)])
                length[size_t(j)] = l;
        }
        // Two more bytes per column separate it from its neighbour. Widths 3 and 8 give columns of
        // 5 and 10 and a dashed line of 15.
        total += length[size_t(j)] + 2;
    }
    if (!quiet) {
        for (int j = 0; j < nfields; j++)
            printf("%*s", length[size_t(j)] + 2, ZQfname(res, j));
        printf("\n");
        printf("%s\n", std::string(size_t(total), '-').c_str());
    }
    for (int i = 0; i < ntups; i++) {
        for (int j = 0; j < nfields; j++)
            printf("%*s", length[size_t(j)] + 2, ZQgetvalue(res, i, j));
        printf("\n");
    }
    ZQclear(res);
}

static void sql_exec_dumpalldbs(ZQconn *conn, const LookupOptions &opts)
{
    sql_exec(conn,
             "SELECT d.oid AS \"Oid\", datname AS \"Database Name\", spcname AS \"Tablespace\" FROM "
             "qx_catalog.qx_database d JOIN qx_catalog.qx_tablespace t ON (dattablespace = t.oid) ORDER BY 2",
             opts.quiet);
}

static void sql_exec_dumpalltbspc(ZQconn *conn, const LookupOptions &opts)
{
    sql_exec(conn, "SELECT oid AS \"Oid\", spcname as \"Tablespace Name\"\nFROM qx_catalog.qx_tablespace", opts.quiet);
}

static const char *extra_columns(const LookupOptions &opts)
{
    // Starts with a comma because it continues a select list. It uses the alias c and the
    // namespace and tablespace joins, so any query that takes it must have them.
    return opts.extended ? ",c.oid AS \"Oid\", nspname AS \"Schema\", spcname as \"Tablespace\" " : "";
}

static void sql_exec_dumpalltables(ZQconn *conn, const LookupOptions &opts)
{
    // The CASE in the join condition replaces a reltablespace of 0 with the database's default
    // tablespace, so each relation meets one tablespace row. Without it the plain comma join would
    // pair every relation with every tablespace.
    std::string todo = std::string("SELECT qx_catalog.qx_relation_filenode(c.oid) as \"Filenode\", relname as "
                                   "\"Table Name\" ") +
                       extra_columns(opts) +
                       " FROM qx_class c \tLEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace \tLEFT JOIN "
                       "qx_catalog.qx_database d ON d.datname = qx_catalog.current_database(),\tqx_catalog.qx_tablespace "
                       "t WHERE relkind IN ('r'" +
                       (opts.indexes ? ", 'i', 'S'" : "") + (opts.systables ? ", 't'" : "") + ") AND \t" +
                       (opts.systables ? ""
                                       : "n.nspname NOT IN ('qx_catalog', 'information_schema') AND n.nspname !~ "
                                         "'^qx_toast' AND") +
                       "\t\tt.oid = CASE\t\t\tWHEN reltablespace <> 0 THEN reltablespace\t\t\tELSE dattablespace\t\tEND "
                       "ORDER BY relname";
    sql_exec(conn, todo, opts.quiet);
}

// Finds relations that match any of the three lists. At least one list must be non-empty, or the
// parentheses around the condition would be empty and the query invalid; look_up sees to that.
static void sql_exec_searchtables(ZQconn *conn, const LookupOptions &opts)
{
    std::string comma_oids = get_comma_elts(conn, opts.oids);
    std::string comma_tables = get_comma_elts(conn, opts.tables);
    std::string comma_filenodes = get_comma_elts(conn, opts.filenodes);

    std::string where;
    // Puts OR between the parts only. Options -o 10 -t foo give c.oid IN ('10') OR c.relname ~~
    // ANY (ARRAY['foo']).
    auto add = [&where](const std::string &part) {
        if (!where.empty())
            where += " OR ";
        where += part;
    };
    if (!opts.oids.elements.empty())
        add("c.oid IN (" + comma_oids + ")");
    if (!opts.filenodes.elements.empty())
        add("qx_catalog.qx_relation_filenode(c.oid) IN (" + comma_filenodes + ")");
    // The operator ~~ is LIKE, so a table argument is a pattern: foo% matches every name that
    // starts with foo.
    if (!opts.tables.elements.empty())
        add("c.relname ~~ ANY (ARRAY[" + comma_tables + "])");

    // The search conditions sit in parentheses because AND binds tighter than OR. Without them the
    // relkind and tablespace tests would apply to only some of the parts.
    std::string todo = std::string("SELECT qx_catalog.qx_relation_filenode(c.oid) as \"Filenode\", relname as "
                                   "\"Table Name\" ") +
                       extra_columns(opts) +
                       "\nFROM qx_catalog.qx_class c \n\tLEFT JOIN qx_catalog.qx_namespace n ON n.oid = c.relnamespace "
                       "\n\tLEFT JOIN qx_catalog.qx_database d ON d.datname = qx_catalog.current_database(),\n\t"
                       "qx_catalog.qx_tablespace t \nWHERE relkind IN ('r', 'i', 'S', 't') AND \n\t\tt.oid = CASE\n\t\t\t"
                       "WHEN reltablespace <> 0 THEN reltablespace\n\t\t\tELSE dattablespace\n\t\tEND AND \n  (" +
                       where + ") \nORDER BY relname\n";
    sql_exec(conn, todo, opts.quiet);
}

/* What the options ask for: the tablespaces, the tables named, every table of a database, or the databases. */
static void look_up(ZQconn *conn, const LookupOptions &my_opts)
{
    // The order of the tests sets the precedence: -s wins over any named object, and a named
    // object wins over a full listing.
    if (my_opts.tablespaces) {
        if (!my_opts.quiet)
            printf("All tablespaces:\n");
        sql_exec_dumpalltbspc(conn, my_opts);
    } else if (!my_opts.oids.elements.empty() || !my_opts.tables.elements.empty() ||
               !my_opts.filenodes.elements.empty()) {
        if (!my_opts.quiet)
            printf("From database \"%s\":\n", my_opts.dbname);
        sql_exec_searchtables(conn, my_opts);
    } else if (!my_opts.nodb) {
        if (!my_opts.quiet)
            printf("From database \"%s\":\n", my_opts.dbname);
        sql_exec_dumpalltables(conn, my_opts);
    } else {
        if (!my_opts.quiet)
            printf("All databases:\n");
        sql_exec_dumpalldbs(conn, my_opts);
    }
}

int main(int argc, char **argv)
{
    progname = get_progname(argv[0]);
    // Comes before parsing, so help and version need neither valid options nor a server.
    fe_options::answer_help_or_version(argc, argv, help, "oidmap (Corvex) " QX_VERSION);
    LookupOptions my_opts;
    fe_options::parse_options(argc, argv, option_table(my_opts), progname);
    // Without -d there is still a database to connect to, but nodb makes the default action list
    // databases instead of its tables. A search with -o, -f or -t then runs in this database.
    if (my_opts.dbname == nullptr) {
        my_opts.dbname = "corvex";
        my_opts.nodb = true;
    }

    ZQconn *conn = sql_conn(my_opts);
    look_up(conn, my_opts);
    ZQfinish(conn);
    return 0;
}
