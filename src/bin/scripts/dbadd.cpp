/* dbadd: creates a database (CREATE DATABASE, and COMMENT ON DATABASE with a description). */
#include "corvex_fe.h"

#include "scripts/common.h"

#include "mb/qx_wchar.h"
#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns a command line into one CREATE DATABASE statement, plus a COMMENT ON DATABASE when a
// description is given, and runs both over one connection to a maintenance database. The callbacks
// in the option table write into a single settings object; parse_command_line then adds the
// operands, refuses conflicting options and fills in defaults. main connects before it builds the
// SQL, because string literals are quoted for that connection. A null pointer in the settings
// means the value was not given, and the matching clause is left out.
struct DbaddSettings {
    ConnectionOptions co;
    const char *dbname = nullptr, *maintenance_db = nullptr, *comment = nullptr, *owner = nullptr,
               *tablespace = nullptr, *template_db = nullptr, *encoding = nullptr, *lc_collate = nullptr,
               *lc_ctype = nullptr, *locale = nullptr;
};

// Every setter made here keeps a reference to a field of s, so s must outlive the table and stay
// at the same address while options are parsed.
static std::vector<fe_options::Option> option_table(DbaddSettings &s)
{
    // The parameter is itself a reference, so capturing it by reference binds to the settings
    // field and stays valid after the outer lambda returns. The setter stores the pointer it is
    // handed, not a copy of the text; a repeated option overwrites the earlier value.
    auto point = [](const char *&setting) { return [&setting](const char *arg) { setting = arg; }; };
    return program_table(
        s.co, {
                  {"owner", 'O', "OWNER", "database user to own the new database", point(s.owner)},
                  {"tablespace", 'D', "TABLESPACE", "default tablespace for the database", point(s.tablespace)},
                  {"template", 'T', "TEMPLATE", "template database to copy", point(s.template_db)},
                  {"encoding", 'E', "ENCODING", "encoding for the database", point(s.encoding)},
                  {"lc-collate", 0, "LOCALE", "LC_COLLATE setting for the database", point(s.lc_collate)},
                  {"lc-ctype", 0, "LOCALE", "LC_CTYPE setting for the database", point(s.lc_ctype)},
                  {"locale", 'l', "LOCALE", "locale settings for the database", point(s.locale)},
                  maintenance_db_option(s.maintenance_db),
              });
}

static void help(const char *progname)
{
    using fe_options::show;
    // The rows carry option names only; the descriptions come from the table passed beside them,
    // so an option renamed in option_table has to be renamed here too.
    const std::vector<fe_options::HelpRow> rows = {
        show("--tablespace"),
        show("--echo"),
        show("--encoding"),
        show("--locale"),
        fe_options::show_aligned("--lc-collate"),
        fe_options::show_aligned("--lc-ctype"),
        show("--owner"),
        show("--template"),
        show("--help"),
        show("--version"),
    };
    // The setters need fields to bind to even when just the option texts are wanted.
    DbaddSettings unused;
    print_help(progname,
               {"creates a Corvex database.", "[OPTION]... [DBNAME] [DESCRIPTION]", true,
                "\nBy default, a database with the same name as the current user is created.\n"},
               option_table(unused), rows, {31, false});
}

/* The options, then the name and description, checked; the database defaults to the user's. */
static DbaddSettings parse_command_line(int argc, char *argv[], const char *progname)
{
    DbaddSettings s;
    // The table is a temporary that is gone at the end of this statement, so no setter still
    // refers to the local s when it is returned by value.
    int first = fe_options::parse_options(argc, argv, option_table(s), progname);
    // first is the index of the first operand. For dbadd -O alice sales "Sales data", argc is 5
    // and first is 3, so there are two operands: argv[3] is the name and argv[4] the description.
    switch (argc - first) {
    case 0:
        break;
    case 1:
        s.dbname = argv[first];
        break;
    case 2:
        s.dbname = argv[first];
        s.comment = argv[first + 1];
        break;
    default:
        // With three or more operands, first + 2 is the earliest surplus one, so that is the one
        // reported.
        too_many_arguments(progname, argv[first + 2]);
    }

    // --locale is shorthand for setting both LC_COLLATE and LC_CTYPE. The conflicts must be looked
    // for before the assignment below, since afterwards a value the user typed could not be told
    // from one copied here. create_statement reads the two lc_ fields and never locale.
    if (s.locale != nullptr) {
        if (s.lc_ctype != nullptr) {
            fprintf(stderr, "%s: only one of --locale and --lc-ctype can be specified\n", progname);
            exit(1);
        }
        if (s.lc_collate != nullptr) {
            fprintf(stderr, "%s: only one of --locale and --lc-collate can be specified\n", progname);
            exit(1);
        }
        s.lc_ctype = s.lc_collate = s.locale;
    }
    // A negative result marks an unknown encoding name. Testing it here ends the program before
    // any connection is opened.
    if (s.encoding != nullptr && qx_char_to_encoding(s.encoding) < 0) {
        fprintf(stderr, "%s: \"%s\" is not a valid encoding name\n", progname, s.encoding);
        exit(1);
    }
    // Looked up only when no name was given. main hands dbname to strcmp and fmtId, so it has to
    // be filled in by this point.
    if (s.dbname == nullptr)
        s.dbname = default_database(progname);
    return s;
}

// Names are written as identifiers through fmtId, while the encoding and locale values are written
// as string literals quoted for conn. A database sales with owner alice and encoding UTF8 gives:
// CREATE DATABASE sales OWNER alice ENCODING 'UTF8';
static std::string create_statement(ZQconn *conn, const DbaddSettings &s)
{
    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "CREATE DATABASE %s", fmtId(s.dbname));
    if (s.owner != nullptr)
        appendZQExpBuffer(&sql, " OWNER %s", fmtId(s.owner));
    if (s.tablespace != nullptr)
        appendZQExpBuffer(&sql, " TABLESPACE %s", fmtId(s.tablespace));
    if (s.encoding != nullptr) {
        appendZQExpBufferStr(&sql, " ENCODING ");
        appendStringLiteralConn(&sql, s.encoding, conn);
    }
    if (s.template_db != nullptr)
        appendZQExpBuffer(&sql, " TEMPLATE %s", fmtId(s.template_db));
    if (s.lc_collate != nullptr) {
        appendZQExpBufferStr(&sql, " LC_COLLATE ");
        appendStringLiteralConn(&sql, s.lc_collate, conn);
    }
    if (s.lc_ctype != nullptr) {
        appendZQExpBufferStr(&sql, " LC_CTYPE ");
        appendStringLiteralConn(&sql, s.lc_ctype, conn);
    }
    appendZQExpBufferStr(&sql, ";\n");
    // The text is copied out first, because termZQExpBuffer releases the memory that sql.data
    // points to.
    std::string statement = sql.data;
    termZQExpBuffer(&sql);
    return statement;
}

// Needs a non-null s.comment; main calls it only after testing that.
static std::string comment_statement(ZQconn *conn, const DbaddSettings &s)
{
    ZQExpBufferData sql;
    initZQExpBuffer(&sql);
    appendZQExpBuffer(&sql, "COMMENT ON DATABASE %s IS ", fmtId(s.dbname));
    appendStringLiteralConn(&sql, s.comment, conn);
    appendZQExpBufferStr(&sql, ";\n");
    std::string statement = sql.data;
    termZQExpBuffer(&sql);
    return statement;
}

int main(int argc, char *argv[])
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    handle_help_version_opts(argc, argv, "dbadd", help);
    DbaddSettings s = parse_command_line(argc, argv, progname);

    /* The default maintenance database is "corvex": it cannot be created or dropped from itself. */
    if (s.maintenance_db == nullptr && strcmp(s.dbname, "corvex") == 0)
        s.maintenance_db = "template1";
    ZQconn *conn = connectMaintenanceDatabase(s.maintenance_db, s.co.host, s.co.port, s.co.username,
                                              s.co.prompt_password, progname);
    // conn must be open by now, as the literals in the statement are quoted with it.
    std::string sql = create_statement(conn, s);
    run_statement(conn, sql.c_str(), sql.c_str(), s.co.echo, progname, "database creation failed");
    // The description can be attached only once the database exists, so it goes as a second
    // statement. If that one fails the new database remains, which is why the failure text says
    // so.
    if (s.comment != nullptr) {
        sql = comment_statement(conn, s);
        run_statement(conn, sql.c_str(), sql.c_str(), s.co.echo, progname,
                      "comment creation failed (database was created)");
    }
    ZQfinish(conn);
    return 0;
}
