/* The options, arguments and listing that langadd and langdrop share. */
#include "corvex_fe.h"

#include "lang_common.h"

#include "fe_utils/print.h"
#include "port/exec.h"
#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Reads the command line for the programs that add and drop languages, and answers --list itself.
// lang_command_line parses the options, lets take_operands assign the remaining arguments, and
// then either prints the languages and exits or returns the filled options. The caller's
// LangProgram supplies the texts that differ between programs. After that the caller connects with
// connect_to_language_database and quotes the folded name with quoted_language_identifier.
static std::vector<fe_options::Option> option_table(LangOptions &opts, const LangProgram &program)
{
    /* --list comes before the connection options in getopt's list, as it always has. */
    std::vector<fe_options::Option> table = program_table(
        opts, {{"dbname", 'd', "DBNAME", program.dbname_help, [&opts](const char *arg) { opts.dbname = arg; }}});
    table.insert(table.begin(), {"list", 'l', nullptr, "show a list of currently installed languages",
                                 [&opts](const char *) { opts.listlangs = true; }});
    return table;
}

static void help(const char *progname, const LangProgram &program)
{
    using fe_options::show;
    const std::vector<fe_options::HelpRow> rows = {show("--dbname"), show("--echo"), show("--list"), show("--help"),
                                                   show("--version")};
    LangOptions unused;
    print_help(progname, {program.what, "[OPTION]... LANGNAME [DBNAME]", false}, option_table(unused, program), rows,
               {28, false});
}

/* The operands: a language name unless listing, then the database unless -d named it. */
static void take_operands(int argc, char *argv[], int first, LangOptions &opts, const char *progname)
{
    // Each operand taken moves first along, so the meaning of a position depends on what came
    // before. In plperl sales the language is plperl and the database sales; with --list, a lone
    // sales is the database; with -d sales, a second operand is one too many.
    if (!opts.listlangs && first < argc)
        opts.langname = argv[first++];
    if (opts.dbname == nullptr && first < argc)
        opts.dbname = argv[first++];
    if (first < argc)
        too_many_arguments(progname, argv[first]);
    if (opts.dbname == nullptr)
        opts.dbname = default_database(progname);
    // The name is later always quoted, and the server does not fold quoted names, so PLPerl would
    // not match plperl without this. Only the letters A to Z change: 'P' - 'A' + 'a' gives 'p'.
    // The work is done on a copy, leaving argv alone, and the copy must stay allocated because the
    // returned options point to it.
    if (opts.langname != nullptr) {
        char *folded = qx_strdup(opts.langname);
        for (char *p = folded; *p != '\0'; p++)
            if (*p >= 'A' && *p <= 'Z')
                *p = char(*p - 'A' + 'a');
        opts.langname = folded;
    }
}

[[noreturn]] static void list_languages(const LangOptions &opts, const char *progname);

LangOptions lang_command_line(int argc, char *argv[], const LangProgram &program)
{
    const char *progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qxscripts-9.2");
    // The help callback receives just a program name, so the lambda carries program along to help.
    handle_help_version_opts(argc, argv, program.name, [&program](const char *name) { help(name, program); });
    LangOptions opts;
    int first = fe_options::parse_options(argc, argv, option_table(opts, program), progname);
    take_operands(argc, argv, first, opts, progname);
    // Has to precede the test for a missing name: --list leaves langname null, and list_languages
    // does not return.
    if (opts.listlangs)
        list_languages(opts, progname);
    if (opts.langname == nullptr) {
        fprintf(stderr, "%s: missing required argument language name\n", progname);
        try_help_and_exit(progname);
    }
    return opts;
}

ZQconn *connect_to_language_database(const LangOptions &opts, const char *progname)
{
    return connectDatabase(opts.dbname, opts.host, opts.port, opts.username, opts.prompt_password, progname, false);
}

/* Prints the procedural languages of the database as a table; exits 0. */
[[noreturn]] static void list_languages(const LangOptions &opts, const char *progname)
{
    ZQconn *conn = connect_to_language_database(opts, progname);
    char sql[512];
    // The values filled in are short constants, so the fixed buffer is large enough. The lanispl
    // condition leaves out the built-in languages.
    snprintf(sql, sizeof(sql),
             "SELECT lanname as \"%s\", (CASE WHEN lanpltrusted THEN '%s' ELSE '%s' END) as \"%s\" FROM "
             "qx_catalog.qx_language WHERE lanispl;",
             "Name", "yes", "no", "Trusted?");
    ZQresult *result = executeQuery(conn, sql, progname, opts.echo);

    // One entry for each result column, in order: names are printed as they are, the yes or no of
    // the second column may be translated. A column added to the query needs an entry here.
    static const bool translate_columns[] = {false, true};
    // The braces zero every field, so options not set below are off or null.
    QueryOutputOptions popt{};
    popt.table.format = PRINT_ALIGNED;
    popt.table.border = 1;
    popt.table.open_table = true;
    popt.table.close_table = true;
    popt.table.default_footer = true;
    popt.table.encoding = ZQclientEncoding(conn);
    popt.title = const_cast<char *>("Procedural Languages");
    popt.translate_header = true;
    popt.translate_columns = translate_columns;
    printQuery(result, &popt, stdout, nullptr);
    ZQclear(result);
    ZQfinish(conn);
    exit(0);
}

std::string quoted_language_identifier(const char *name)
{
    std::string out = "\"";
    for (const char *p = name; *p != '\0'; p++) {
        // An undoubled quote would end the identifier early. The name my"lang comes out as
        // "my""lang".
        if (*p == '"')
            out += '"';
        out += *p;
    }
    return out + "\"";
}
