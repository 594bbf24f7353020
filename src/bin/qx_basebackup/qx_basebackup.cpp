/*
 * qx_basebackup: takes a base backup of a running server over a
 * replication connection, as tar files or unpacked into a directory, with
 * the WAL that makes it consistent when asked.
 */
#include "corvex_fe.h"

#include "basebackup.h"
#include "streamutil.h"

#include "port/exec.h"
#include "port/path.h"
#include "port/strcase.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

/* The options, the long names in the order getopt has always seen them; each value is checked as it comes. */
static std::vector<fe_options::Option> option_table()
{
    // The format must hold two %s places, filled by progname and then by the offending value. It
    // never returns, so an action that calls it needs no recovery path.
    auto refuse = [](const char *format, const char *arg) {
        fprintf(stderr, format, progname, arg);
        exit(1);
    };
    // Both WAL options pass through here, so the second of them is refused whichever comes first.
    // Repeating one is refused too: "-x -x" fails just as "-x -X stream" does, because includewal
    // is already true.
    auto wal_once = [] {
        if (includewal) {
            fprintf(stderr, "%s: cannot specify both --xlog and --xlog-method\n", progname);
            exit(1);
        }
        includewal = true;
    };
    // The help and version entries only lead to try_help_and_exit here. The real answers are given
    // by help_or_version, which main calls before this table is parsed.
    std::vector<fe_options::Option> table =
        fe_options::first_argument_help_version([](const char *) { try_help_and_exit(); });
    // The actions run after this function has returned, so they hold refuse and wal_once by copy;
    // a capture by reference would be left dangling. The values themselves land in variables
    // outside this function, which the later checks and BaseBackup share.
    table.insert(table.end(),
                 {
                     {"qxdata", 'D', "DIRECTORY", "receive base backup into directory",
                      [](const char *arg) { basedir = xstrdup(arg); }},
                     {"format", 'F', "p|t", "output format (plain, tar)",
                      [refuse](const char *arg) {
                          // The short and long spellings are matched exactly here, while the
                          // checkpoint argument ignores case: "FAST" is accepted there, "PLAIN" is
                          // refused here.
                          if (strcmp(arg, "p") == 0 || strcmp(arg, "plain") == 0)
                              format = 'p';
                          else if (strcmp(arg, "t") == 0 || strcmp(arg, "tar") == 0)
                              format = 't';
                          else
                              refuse("%s: invalid output format \"%s\", must be \"plain\" or \"tar\"\n", arg);
                      }},
                     {"checkpoint", 'c', "fast|spread", "set fast or spread checkpointing",
                      [refuse](const char *arg) {
                          if (qx_strcasecmp(arg, "fast") == 0)
                              fastcheckpoint = true;
                          else if (qx_strcasecmp(arg, "spread") == 0)
                              fastcheckpoint = false;
                          else
                              refuse("%s: invalid checkpoint argument \"%s\", must be \"fast\" or \"spread\"\n", arg);
                      }},
                     {"xlog", 'x', nullptr, "include required WAL files in backup (fetch mode)",
                      [wal_once](const char *) {
                          // The duplicate check runs before streamwal is touched, so a refused
                          // second option never changes the method already chosen.
                          wal_once();
                          streamwal = false;
                      }},
                     {"xlog-method", 'X', "fetch|stream", "include required WAL files with specified method",
                      [wal_once, refuse](const char *arg) {
                          wal_once();
                          if (strcmp(arg, "f") == 0 || strcmp(arg, "fetch") == 0)
                              streamwal = false;
                          else if (strcmp(arg, "s") == 0 || strcmp(arg, "stream") == 0)
                              streamwal = true;
                          else
                              refuse("%s: invalid xlog-method option \"%s\", must be \"fetch\" or \"stream\"\n", arg);
                      }},
                     {"gzip", 'z', nullptr, "compress tar output",
                      [](const char *) {
                          compresslevel = -1; /* the library's default */
                      }},
                     {"compress", 'Z', "0-9", "compress tar output with given compression level",
                      [refuse](const char *arg) {
                          // atoi yields 0 for text that does not begin with a number, so "abc"
                          // falls under the same refusal as "0" and "10". Levels 1 to 9 pass,
                          // which leaves 0 to mean that no compression was asked for.
                          compresslevel = atoi(arg);
                          if (compresslevel <= 0 || compresslevel > 9)
                              refuse("%s: invalid compression level \"%s\"\n", arg);
                      }},
                     {"label", 'l', "LABEL", "set backup label", [](const char *arg) { label = xstrdup(arg); }},
                 });
    for (const fe_options::Option &o : server_options())
        table.push_back(o);
    for (const fe_options::Option &o : password_and_status_options(standby_message_timeout))
        table.push_back(o);
    table.push_back({"verbose", 'v', nullptr, "output verbose messages", [](const char *) { verbose++; }});
    table.push_back({"progress", 'P', nullptr, "show progress information", [](const char *) { showprogress = true; }});
    return table;
}

static void usage()
{
    using fe_options::show;
    // The rows are grouped for the reader, while option_table keeps the order getopt needs.
    // help_text gets both, so an option is described in the table and placed in the help by its
    // row.
    std::vector<fe_options::HelpRow> rows = {
        fe_options::text("\nOptions controlling the output:\n"),
        show("--qxdata"),
        show("--format"),
        show("--xlog"),
        show("--xlog-method"),
        show("--gzip"),
        show("--compress"),
        fe_options::text("\nGeneral options:\n"),
        show("--checkpoint"),
        show("--label"),
        show("--progress"),
        show("--verbose"),
        show("--version"),
        show("--help"),
    };
    for (const fe_options::HelpRow &row : connection_help_rows())
        rows.push_back(row);
    printf("%s takes a base backup of a running Corvex server.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]...\n", progname);
    fputs(fe_options::help_text(option_table(), rows, {25, true}).c_str(), stdout);
    printf("\nReport bugs to the Corvex developers.\n");
}

/* The options read and checked; a bad command line ends the program. */
static void parse_command_line(int argc, char **argv)
{
    // This calls the three-argument overload and is no recursion. It runs the actions of the
    // table, so the checks below see the final values whatever order the options came in.
    parse_command_line(argc, argv, option_table());
    check_leftover_arguments_and_directory(argc, argv, basedir);
    // The test is for anything but 0 because --gzip stores -1 and --compress stores 1 to 9. It has
    // to wait until all options are read: "-z -F t" is valid although the format is not yet tar
    // when -z is met.
    if (format == 'p' && compresslevel != 0) {
        fprintf(stderr, "%s: only tar mode backups can be compressed\n", progname);
        try_help_and_exit();
    }
    // Fetch mode leaves streamwal false and so remains allowed with tar; only "-F t -X stream"
    // ends here.
    if (format == 't' && streamwal) {
        fprintf(stderr, "%s: wal streaming can only be used in plain mode\n", progname);
        try_help_and_exit();
    }
}

int main(int argc, char **argv)
{
    // progname comes first because the error messages of all later steps begin with it.
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_basebackup-9.2");
    help_or_version(argc, argv, usage, "qx_basebackup (Corvex) " QX_VERSION);
    parse_command_line(argc, argv);
    // Only tar format with "-" as the directory skips this step. In plain format "-" is an
    // ordinary directory name and is checked like any other.
    if (format != 't' || strcmp(basedir, "-") != 0)
        verify_dir_is_empty_or_create(basedir);
    BaseBackup();
    return 0;
}
