/* The options, arguments and listing that langadd and langdrop share. */
#include "corvex_fe.h"

#include "lang_common.h"

#include "fe_utils/print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

LangOptions parse_lang_options(int argc, char *argv[], const char *progname)
{
    static const option long_options[] = {{"list", no_argument, nullptr, 'l'},
                                          CONNECTION_LONG_OPTIONS,
                                          {"dbname", required_argument, nullptr, 'd'},
                                          {nullptr, 0, nullptr, 0}};
    LangOptions opts;
    int c;
    while ((c = getopt_long(argc, argv, "lh:p:U:wWd:e", long_options, nullptr)) != -1) {
        switch (c) {
        case 'l':
            opts.listlangs = true;
            break;
        case 'd':
            opts.dbname = optarg;
            break;
        default:
            if (!handle_connection_option(c, optarg, &opts))
                try_help_and_exit(progname);
        }
    }

    if (opts.listlangs) {
        if (opts.dbname == nullptr && optind < argc)
            opts.dbname = argv[optind++];
    } else {
        if (optind < argc)
            opts.langname = argv[optind++];
        if (opts.dbname == nullptr && optind < argc)
            opts.dbname = argv[optind++];
    }
    if (optind < argc)
        too_many_arguments(progname, argv[optind]);

    if (opts.dbname == nullptr)
        opts.dbname = default_database(progname);

    if (opts.langname != nullptr) {
        char *folded = qx_strdup(opts.langname);
        for (char *p = folded; *p != '\0'; p++)
            if (*p >= 'A' && *p <= 'Z')
                *p = char(*p - 'A' + 'a');
        opts.langname = folded;
    }
    return opts;
}

void list_languages(const LangOptions &opts, const char *progname)
{
    ZQconn *conn = connectDatabase(opts.dbname, opts.host, opts.port, opts.username, opts.prompt_password, progname,
                                   false);
    char sql[512];
    snprintf(sql, sizeof(sql),
             "SELECT lanname as \"%s\", (CASE WHEN lanpltrusted THEN '%s' ELSE '%s' END) as \"%s\" FROM "
             "qx_catalog.qx_language WHERE lanispl;",
             "Name", "yes", "no", "Trusted?");
    ZQresult *result = executeQuery(conn, sql, progname, opts.echo);

    static const bool translate_columns[] = {false, true};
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
        if (*p == '"')
            out += '"';
        out += *p;
    }
    return out + "\"";
}
