/*
 * Help texts: the command-line options, the backslash commands, the SQL
 * syntax from the help table, and the distribution terms.
 */
#include "corvex_fe.h"

#include "qxsh/help.h"

#include "fe_utils/print.h"
#include "qxsh/settings.h"
#include "qxsh/sql_help.h"
#include "qxsh/startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

/* A help line naming its default; cut at 255 bytes, as the help always has been. */
std::string with_default(const char *format, const char *value)
{
    // The format must hold exactly one %s, which takes the value. A longer result is cut by
    // snprintf, which still ends it with a null byte, and the return copies the text into a string
    // that outlives this buffer.
    char buf[256];
    snprintf(buf, sizeof(buf), format, value);
    return buf;
}

/* One backslash-command entry: the synopsis padded to 23 characters, or on its own line when longer. */
void command_line(FILE *out, const char *synopsis, const char *description)
{
    // A synopsis of at most 22 characters leaves at least one space before the description. "\drds
    // [PATRN1 [PATRN2]]" is exactly 23 long, so it takes the other branch: its description goes on
    // the next line behind 25 blanks, which is the two-space indent plus the 23-character field,
    // and so lines up with the others.
    if (strlen(synopsis) < 23)
        fprintf(out, "  %-23s%s\n", synopsis, description);
    else
        fprintf(out, "  %s\n%25s%s\n", synopsis, "", description);
}

// Asks the terminal behind stdout for its column count, and falls back to 80 when stdout is not a
// terminal, as in a pipe, or when the terminal reports zero columns.
int screen_width()
{
    struct winsize screen_size;
    if (ioctl(fileno(stdout), TIOCGWINSZ, &screen_size) == -1 || screen_size.ws_col == 0)
        return 80;
    return screen_size.ws_col;
}

} // namespace

// Prints the command-line help to stdout. The defaults shown come from the environment first, so
// the text tells what this user would get in this environment. If no user name can be found, the
// function ends the process with status 1 and prints no help.
void usage()
{
    // Only an unset variable counts as missing, here and for the three below. One that is set but
    // empty is shown as an empty default.
    const char *user = getenv("QXUSER");
    if (user == nullptr) {
        // getpwuid can return null without setting errno, so it is cleared first to keep the
        // message from reporting an error left by an earlier call.
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (pw == nullptr) {
            fprintf(stderr, "could not get current user name: %s\n", strerror(errno));
            exit(1);
        }
        // This points into storage owned by the password database functions, which a later lookup
        // may overwrite. It is only read while the strings below are built, and those are copies.
        user = pw->pw_name;
    }
    // The database name falls back to the user name, so the user must be settled before the
    // defaults are built.
    const char *database = getenv("QXDATABASE");
    const char *host = getenv("QXHOST");
    const char *port = getenv("QXPORT");
    // The strings are matched to the fields by position: database, host, port, user. They have the
    // same type, so a swap would compile and show defaults under the wrong options.
    const DefaultsHelp defaults = {
        with_default("database name to connect to (default: \"%s\")", database != nullptr ? database : user),
        with_default("database server host or socket directory (default: \"%s\")",
                     host != nullptr ? host : "local socket"),
        with_default("database server port (default: \"%s\")", port != nullptr ? port : "5432"),
        with_default("database user name (default: \"%s\")", user),
    };
    using fe_options::show;
    using fe_options::text;
    // The rows set the order and grouping of the help. Headings are literal text that carry their
    // own line breaks, while options are given by name, so a renamed option has to be changed here
    // too.
    const std::vector<fe_options::HelpRow> rows = {
        text("qxsh is the Corvex interactive terminal.\n\n"
             "Usage:\n"
             "  qxsh [OPTION]... [DBNAME [USERNAME]]\n\n"
             "General options:\n"),
        show("--command"),
        show("--dbname"),
        show("--file"),
        show("--list"),
        fe_options::show_spellings({"--set", "--variable"}),
        show("--version"),
        show("--no-qxshrc"),
        fe_options::show_letter_read_as("--single-transaction", "one"),
        show("--help"),
        text("\nInput and output options:\n"),
        show("--echo-all"),
        show("--echo-queries"),
        show("--echo-hidden"),
        show("--log-file"),
        show("--no-readline"),
        show("--output"),
        show("--quiet"),
        show("--single-step"),
        show("--single-line"),
        text("\nOutput format options:\n"),
        show("--no-align"),
        show("--field-separator"),
        show("--html"),
        show("--pset"),
        show("--record-separator"),
        show("--tuples-only"),
        show("--table-attr"),
        show("--expanded"),
        show("--field-separator-zero"),
        show("--record-separator-zero"),
        text("\nConnection options:\n"),
        show("--host"),
        show("--port"),
        show("--username"),
        show("--no-password"),
        show("--password"),
        text("\nFor more information, type \"\\?\" (for internal commands) or \"\\help\" (for SQL\n"
             "commands) from within qxsh, or consult the qxsh section in the Corvex\n"
             "documentation.\n\n"
             "Report bugs to the Corvex project's issue tracker.\n"),
    };
    StartupOptions unused; /* for the help alone; no action runs */
    // The default texts built above reach the output through the option table. The string returned
    // by help_text is a temporary that lives until fputs has returned, so its c_str() is valid for
    // the call.
    fputs(fe_options::help_text(qxsh_option_table(unused, nullptr, defaults), rows, {27, true}).c_str(), stdout);
}

// Prints the list of backslash commands. Entries with fixed text go through command_line, while
// those that show a current setting or span several lines are written with fprintf and padded by
// hand to the same description column, 25.
void slashUsage(unsigned short pager)
{
    FILE *output = PageOutput(94, pager);
    // A reference to the live settings, so the "currently" notes below show the session's state at
    // the time of the call.
    const TableOutputOptions &topt = pset.print_options.table;

    fprintf(output, "General\n");
    command_line(output, "\\copyright", "show Corvex usage and distribution terms");
    command_line(output, "\\g [FILE] or ;", "execute query (and send results to file or |pipe)");
    command_line(output, "\\h [NAME]", "help on syntax of SQL commands, * for all commands");
    command_line(output, "\\q", "quit qxsh");
    fprintf(output, "\n");

    fprintf(output, "Query Buffer\n");
    command_line(output, "\\e [FILE] [LINE]", "edit the query buffer (or file) with external editor");
    command_line(output, "\\ef [FUNCNAME [LINE]]", "edit function definition with external editor");
    command_line(output, "\\p", "show the contents of the query buffer");
    command_line(output, "\\r", "reset (clear) the query buffer");
    command_line(output, "\\s [FILE]", "display history or save it to file");
    command_line(output, "\\w FILE", "write query buffer to file");
    fprintf(output, "\n");

    fprintf(output, "Input/Output\n");
    command_line(output, "\\copy ...", "perform SQL COPY with data stream to the client host");
    command_line(output, "\\echo [STRING]", "write string to standard output");
    command_line(output, "\\i FILE", "execute commands from file");
    command_line(output, "\\ir FILE", "as \\i, but relative to location of current script");
    command_line(output, "\\o [FILE]", "send all query results to file or |pipe");
    command_line(output, "\\qecho [STRING]", "write string to query output stream (see \\o)");
    fprintf(output, "\n");

    fprintf(output, "Informational\n");
    fprintf(output, "  (options: S = show system objects, + = additional detail)\n");
    command_line(output, "\\d[S+]", "list tables, views, and sequences");
    command_line(output, "\\d[S+]  NAME", "describe table, view, sequence, or index");
    command_line(output, "\\da[S]  [PATTERN]", "list aggregates");
    command_line(output, "\\db[+]  [PATTERN]", "list tablespaces");
    command_line(output, "\\dc[S+] [PATTERN]", "list conversions");
    command_line(output, "\\dC[+]  [PATTERN]", "list casts");
    command_line(output, "\\dd[S]  [PATTERN]", "show object descriptions not displayed elsewhere");
    command_line(output, "\\ddp    [PATTERN]", "list default privileges");
    command_line(output, "\\dD[S+] [PATTERN]", "list domains");
    command_line(output, "\\det[+] [PATTERN]", "list foreign tables");
    command_line(output, "\\des[+] [PATTERN]", "list foreign servers");
    command_line(output, "\\deu[+] [PATTERN]", "list user mappings");
    command_line(output, "\\dew[+] [PATTERN]", "list foreign-data wrappers");
    command_line(output, "\\df[antw][S+] [PATRN]", "list [only agg/normal/trigger/window] functions");
    command_line(output, "\\dF[+]  [PATTERN]", "list text search configurations");
    command_line(output, "\\dFd[+] [PATTERN]", "list text search dictionaries");
    command_line(output, "\\dFp[+] [PATTERN]", "list text search parsers");
    command_line(output, "\\dFt[+] [PATTERN]", "list text search templates");
    command_line(output, "\\dg[+]  [PATTERN]", "list roles");
    command_line(output, "\\di[S+] [PATTERN]", "list indexes");
    command_line(output, "\\dl", "list large objects, same as \\lo_list");
    command_line(output, "\\dL[S+] [PATTERN]", "list procedural languages");
    command_line(output, "\\dn[S+] [PATTERN]", "list schemas");
    command_line(output, "\\do[S]  [PATTERN]", "list operators");
    command_line(output, "\\dO[S+] [PATTERN]", "list collations");
    command_line(output, "\\dp     [PATTERN]", "list table, view, and sequence access privileges");
    command_line(output, "\\drds [PATRN1 [PATRN2]]", "list per-database role settings");
    command_line(output, "\\ds[S+] [PATTERN]", "list sequences");
    command_line(output, "\\dt[S+] [PATTERN]", "list tables");
    command_line(output, "\\dT[S+] [PATTERN]", "list data types");
    command_line(output, "\\du[+]  [PATTERN]", "list roles");
    command_line(output, "\\dv[S+] [PATTERN]", "list views");
    command_line(output, "\\dE[S+] [PATTERN]", "list foreign tables");
    command_line(output, "\\dx[+]  [PATTERN]", "list extensions");
    command_line(output, "\\l[+]", "list all databases");
    command_line(output, "\\sf[+] FUNCNAME", "show a function's definition");
    command_line(output, "\\z      [PATTERN]", "same as \\dp");
    fprintf(output, "\n");

    fprintf(output, "Formatting\n");
    command_line(output, "\\a", "toggle between unaligned and aligned output mode");
    command_line(output, "\\C [STRING]", "set table title, or unset if none");
    command_line(output, "\\f [STRING]", "show or set field separator for unaligned query output");
    fprintf(output, "  \\H                     toggle HTML output mode (currently %s)\n",
            topt.format == PRINT_HTML ? "on" : "off");
    fprintf(output, "  \\pset NAME [VALUE]     set table output option\n"
                    "                         (NAME := {format|border|expanded|fieldsep|fieldsep_zero|footer|null|\n"
                    "                         numericlocale|recordsep|recordsep_zero|tuples_only|title|tableattr|pager})\n");
    fprintf(output, "  \\t [on|off]            show only rows (currently %s)\n", topt.tuples_only ? "on" : "off");
    command_line(output, "\\T [STRING]", "set HTML <table> tag attributes, or unset if none");
    // The setting has three states: 0 is off, 2 is auto, and any other value counts as on. The
    // test for 2 must come first, or auto would be shown as on.
    fprintf(output, "  \\x [on|off|auto]       toggle expanded output (currently %s)\n",
            topt.expanded == 2 ? "auto" : (topt.expanded != 0 ? "on" : "off"));
    fprintf(output, "\n");

    fprintf(output, "Connection\n");
    // With no connection the name is shown as an empty string, and ZQdb is not called.
    fprintf(output, "  \\c[onnect] [DBNAME|- USER|- HOST|- PORT|-]\n"
                    "                         connect to new database (currently \"%s\")\n",
            pset.connection != nullptr ? ZQdb(pset.connection) : "");
    command_line(output, "\\encoding [ENCODING]", "show or set client encoding");
    command_line(output, "\\password [USERNAME]", "securely change the password for a user");
    command_line(output, "\\conninfo", "display information about current connection");
    fprintf(output, "\n");

    fprintf(output, "Operating System\n");
    command_line(output, "\\cd [DIR]", "change the current working directory");
    command_line(output, "\\setenv NAME [VALUE]", "set or unset environment variable");
    fprintf(output, "  \\timing [on|off]       toggle timing of commands (currently %s)\n",
            pset.timing ? "on" : "off");
    command_line(output, "\\! [COMMAND]", "execute command in shell or start interactive shell");
    fprintf(output, "\n");

    fprintf(output, "Variables\n");
    command_line(output, "\\prompt [TEXT] NAME", "prompt user to set internal variable");
    command_line(output, "\\set [NAME [VALUE]]", "set internal variable, or list all if no parameters");
    command_line(output, "\\unset NAME", "unset (delete) internal variable");
    fprintf(output, "\n");

    fprintf(output, "Large Objects\n");
    // The four synopses share one description, which stands on the last line.
    fprintf(output, "  \\lo_export LOBOID FILE\n"
                    "  \\lo_import FILE [COMMENT]\n"
                    "  \\lo_list\n"
                    "  \\lo_unlink LOBOID      large object operations\n");

    ClosePager(output);
}

// With no topic, lists the command names in columns. Otherwise prints the syntax of the commands
// whose names begin with the topic, ignoring case, and retries with fewer words of the topic if
// none do. The topic "*" matches each entry.
void helpSQL(const char *topic, unsigned short pager)
{
    if (topic == nullptr || topic[0] == '\0') {
        // Each column is 33 wide. A width of 80 gives 77 / 33 = 2 columns. Below 36 the division
        // gives 0, which is raised to 1 because the row count divides by it.
        int columns = (screen_width() - 3) / 33;
        if (columns < 1)
            columns = 1;
        // Rounds up so that a partly filled last column still gets its rows: 7 entries in 2
        // columns need (7 + 1) / 2 = 4 rows. The pager is told one line more, for the heading.
        int nrows = (QL_HELP_COUNT + columns - 1) / columns;
        FILE *output = PageOutput(nrows + 1, pager);
        fputs("Available help:\n", output);
        for (int i = 0; i < nrows; i++) {
            fprintf(output, "  ");
            for (int j = 0; j < columns - 1; j++) {
                // Names run down the columns, not across. With 7 entries in 4 rows, row 0 shows
                // entries 0 and 4, and row 3 shows entry 3 and then index 7, which is past the end
                // and must not be read.
                int idx = i + j * nrows;
                fprintf(output, "%-*s", 33, idx < QL_HELP_COUNT ? QL_HELP[idx].cmd : "");
            }
            // The last column is printed without padding, so lines carry no trailing blanks from
            // it.
            int last = i + (columns - 1) * nrows;
            if (last < QL_HELP_COUNT)
                fprintf(output, "%s", QL_HELP[last].cmd);
            fputc('\n', output);
        }
        ClosePager(output);
        return;
    }

    // Stays null until a pass has found something to print, so a search without a match opens no
    // pager.
    FILE *output = nullptr;
    size_t len = strlen(topic);
    bool help_found = false;
    // The first pass compares the whole topic. Later ones only lower len, the number of characters
    // compared. For "alter table foo" the lengths are 15, then 11 for "alter table", then 5 for
    // "alter".
    for (int x = 1; x <= 3; x++) {
        if (x > 1) {
            /* the first two words, then the first word, of the topic */
            size_t nextlen = strcspn(topic, " ");
            // In a one-word topic strcspn stops at the terminating null, and this test keeps the
            // scan from going past it.
            if (x == 2 && topic[nextlen] == ' ') {
                size_t second = strspn(topic + nextlen, " ");
                nextlen += second + strcspn(topic + nextlen + second, " ");
            }
            // If shortening leaves the length as it was, the pass would repeat the same failed
            // comparison, so the search ends. A topic of one or two words stops here on the second
            // pass.
            if (nextlen >= len)
                break;
            len = nextlen;
        }
        /* Count first, so the pager opens once for the whole answer. */
        int nl_count = 0;
        // This loop ends at the entry with a null name, while the index above uses QL_HELP_COUNT,
        // so the table must keep the two in step.
        for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
            if (strncasecmp(topic, QL_HELP[i].cmd, len) == 0 || strcmp(topic, "*") == 0) {
                // Five is the number of line breaks in the output format below, to which the
                // entry's own count is added: an entry with 3 gives 8.
                nl_count += 5 + QL_HELP[i].nl_count;
                if (strcasecmp(topic, QL_HELP[i].cmd) == 0)
                    break;
            }
        }
        if (nl_count > 0 && output == nullptr)
            output = PageOutput(nl_count, pager);
        // The match test and the early exit must stay the same as in the counting loop. The count
        // would otherwise be wrong, and a match found only here would write to a null stream.
        for (int i = 0; QL_HELP[i].cmd != nullptr; i++) {
            if (strncasecmp(topic, QL_HELP[i].cmd, len) == 0 || strcmp(topic, "*") == 0) {
                // Each match gets its own buffer, which syntaxfunc fills. Its data must be printed
                // before termZQExpBuffer releases it.
                ZQExpBufferData buffer;
                initZQExpBuffer(&buffer);
                QL_HELP[i].syntaxfunc(&buffer);
                help_found = true;
                fprintf(output, "Command:     %s\nDescription: %s\nSyntax:\n%s\n\n", QL_HELP[i].cmd, QL_HELP[i].help,
                        buffer.data);
                termZQExpBuffer(&buffer);
                /* an exact name ends the search, so "select" does not show SELECT INTO too */
                if (strcasecmp(topic, QL_HELP[i].cmd) == 0)
                    break;
            }
        }
        // A pass with at least one match ends the search, so a shorter and broader prefix is tried
        // only when the longer one found nothing.
        if (help_found)
            break;
    }
    if (!help_found) {
        // No match means no stream was opened, so the message goes to stdout. The stream given to
        // ClosePager below is thus never null.
        output = output != nullptr ? output : stdout;
        fprintf(output, "No help available for \"%s\".\nTry \\h with no arguments to see available help.\n", topic);
    }
    ClosePager(output);
}

void print_copyright()
{
    // puts adds the final newline, so the text ends without one. It goes straight to stdout and
    // does not use the pager.
    puts("Corvex Database Management System\n\n"
         "This program and its documentation may be used, copied, changed and passed on\n"
         "for any purpose, with or without fee, provided that this notice is kept in all\n"
         "copies.\n\n"
         "The program is provided as it is, without any warranty, express or implied,\n"
         "including fitness for a particular purpose. Its authors are not liable for\n"
         "any damage, direct or indirect, that comes from its use, nor are they bound\n"
         "to maintain, support or improve it.");
}
