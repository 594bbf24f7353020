/*
 * Start-up and command-line options of the terminal.
 */
#include "corvex_fe.h"

#include "qxsh/startup.h"

#include "common/fe_memutils.h"
#include "fe_utils/option_table.h"
#include "mb/qx_wchar.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "qxsh/command.h"
#include "qxsh/connection.h"
#include "qxsh/describe.h"
#include "qxsh/help.h"
#include "qxsh/input.h"
#include "qxsh/mainloop.h"
#include "qxsh/query.h"
#include "qxsh/qxscan.h"
#include "qxsh/settings.h"

#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
#define QXSH_PLATFORM "x86_64-linux-gnu"
#elif defined(__aarch64__)
#define QXSH_PLATFORM "aarch64-linux-gnu"
#else
// Any other processor gets a name without an architecture part, so the version text can always be
// built.
#define QXSH_PLATFORM "linux-gnu"
#endif
#if UINTPTR_MAX == 0xffffffffffffffffULL
// The width is read from the range of a pointer-sized integer, not from the processor tests above,
// so it also holds for the fallback platform name.
#define QXSH_WORD_SIZE "64-bit"
#else
#define QXSH_WORD_SIZE "32-bit"
#endif
#if defined(__clang__)
// clang defines __VERSION__ as well, so it has to be tested for before the g++ branch.
#define QXSH_COMPILER "clang++ " __clang_version__
#else
#define QXSH_COMPILER "g++ " __VERSION__
#endif

// Every piece is a string literal or a macro that expands to one, so the compiler joins them and
// nothing is built at run time. It becomes the VERSION variable in qxsh_main.
constexpr const char *kVersionText =
    QX_VERSION_STR " on " QXSH_PLATFORM ", compiled by " QXSH_COMPILER ", " QXSH_WORD_SIZE;
constexpr const char *kVersionLine = "qxsh (Corvex) " QX_VERSION;

[[noreturn]] void try_help()
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", pset.program_name);
    exit(1);
}

/* -P VAR[=ARG]: as \pset VAR ARG would, quietly; a refused one ends the program. */
void set_printing_parameter(const char *arg)
{
    // The split writes into the string, so it works on a copy; arg stays whole for the error
    // message.
    char *param = qx_strdup(arg);
    // The first "=" splits, so "border=2" gives param "border" and value "2", while "expanded"
    // alone leaves value null.
    char *value = strchr(param, '=');
    if (value != nullptr)
        *value++ = '\0';
    bool ok = do_pset(param, value, &pset.print_options, true);
    // The copy can go before the result is checked because the message prints arg, not param.
    free(param);
    if (!ok) {
        fprintf(stderr, "%s: could not set printing parameter \"%s\"\n", pset.program_name, arg);
        exit(1);
    }
}

/* -v NAME=VALUE sets the variable, -v NAME unsets it; a refused one ends the program. */
void set_variable(const char *arg)
{
    char *value = qx_strdup(arg);
    // Only the first "=" counts: "A=b=c" sets A to "b=c". "A=" sets A to an empty string, which
    // differs from plain "A", which deletes the variable.
    char *equal_loc = strchr(value, '=');
    if (equal_loc == nullptr) {
        if (!DeleteVariable(pset.variables, value)) {
            fprintf(stderr, "%s: could not delete variable \"%s\"\n", pset.program_name, value);
            exit(1);
        }
    } else {
        *equal_loc = '\0';
        if (!SetVariable(pset.variables, value, equal_loc + 1)) {
            // The "=" has been overwritten by now, so the message shows the name alone and not the
            // value.
            fprintf(stderr, "%s: could not set variable \"%s\"\n", pset.program_name, value);
            exit(1);
        }
    }
    free(value);
}

/* Opens the session log; it may hold passwords typed in statements, so only the user may read it. */
FILE *open_log_file(const char *name)
{
    // O_APPEND keeps what earlier sessions wrote: a log named again grows instead of starting
    // over.
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor, and the fclose at the end of qxsh_main closes
    // both. On failure the descriptor is still ours and is closed here.
    FILE *f = fdopen(fd, "a");
    if (f == nullptr)
        close(fd);
    return f;
}

// Makes one connection attempt; qxsh_main may call it twice, the second time with a password. It
// reads pset.not_terminal and pset.program_name, so both must be set first. The caller owns the
// result and passes it to ZQfinish even when the connection failed.
ZQconn *connect_once(const StartupOptions &options, const char *password, bool list_db)
{
    const char *dbname = options.dbname;
    if (list_db && dbname == nullptr)
        dbname = "corvex";
    // "auto" is asked for only when both standard input and output are terminals and the
    // environment names no encoding. An empty QXCLIENTENCODING still counts as named, since only
    // its presence is tested.
    const char *encoding = (pset.not_terminal || getenv("QXCLIENTENCODING") != nullptr) ? nullptr : "auto";
    // keywords and values are parallel arrays that end in a null at the same index; a new
    // parameter must go into both at the same position.
    const char *keywords[] = {"host",   "port", "user", "password", "dbname", "fallback_application_name",
                              "client_encoding", nullptr};
    const char *values[] = {options.host, options.port, options.username, password,
                            dbname,       pset.program_name, encoding,    nullptr};
    return ZQconnectdbParams(keywords, values, 1);
}

/* The option table's routines run later, from getopt's loop; they reach the
   table settings through here rather than through a capture. */
TableOutputOptions &table_opts()
{
    return pset.print_options.table;
}

} // namespace


void showVersion()
{
    puts(kVersionLine);
}

// Builds the table that pairs each option with its help text and the routine that applies it. The
// entries hold references to options, the argv pointer and character pointers into the strings of
// defaults, so all three must outlive the returned table. Settings that are needed only during
// start-up go to options; the rest go straight to pset.
std::vector<fe_options::Option> qxsh_option_table(StartupOptions &options, char *argv[],
                                                  const DefaultsHelp &defaults)
{
    // Stores the argument pointer as it is, without a copy, in the field that was passed by
    // reference. When an option is repeated, the last one wins.
    auto keep = [](const char *&setting) { return [&setting](const char *arg) { setting = arg; }; };
    auto set_on = [](const char *variable) {
        return [variable](const char *) { SetVariableBool(pset.variables, variable); };
    };
    auto format = [](PrintFormat f) { return [f](const char *) { table_opts().format = f; }; };
    static const char *const variable_help = "set qxsh variable NAME to VALUE";
    return {
        {"echo-all", 'a', nullptr, "echo all input from script",
         [](const char *) { SetVariable(pset.variables, "ECHO", "all"); }},
        {"no-align", 'A', nullptr, "unaligned table output mode", format(PRINT_UNALIGNED)},
        {"command", 'c', "COMMAND", "run only single command (SQL or internal) and exit",
         [&options](const char *arg) {
             // A leading backslash selects the internal command and is stepped over: "\dt" is kept
             // as "dt" with ACT_SINGLE_SLASH, while "SELECT 1" is kept whole. -c, -f and -l all
             // write options.action, so the last of them decides.
             options.action_string = arg;
             if (arg[0] == '\\') {
                 options.action = ACT_SINGLE_SLASH;
                 options.action_string++;
             } else {
                 options.action = ACT_SINGLE_QUERY;
             }
         }},
        {"dbname", 'd', "DBNAME", defaults.dbname.c_str(), keep(options.dbname)},
        {"echo-queries", 'e', nullptr, "echo commands sent to server",
         [](const char *) { SetVariable(pset.variables, "ECHO", "queries"); }},
        {"echo-hidden", 'E', nullptr, "display queries that internal commands generate", set_on("ECHO_HIDDEN")},
        {"file", 'f', "FILENAME", "execute commands from file, then exit",
         [&options](const char *arg) {
             options.action = ACT_FILE;
             options.action_string = arg;
         }},
        {"field-separator", 'F', "STRING", "set field separator (default: \"|\")",
         [](const char *arg) {
             // Clearing zero_byte lets a later -F override an earlier -z, and the other way round;
             // the record separator options work the same way.
             table_opts().field_separator.text = qx_strdup(arg);
             table_opts().field_separator.zero_byte = false;
         }},
        {"field-separator-zero", 'z', nullptr, "set field separator to zero byte",
         [](const char *) { table_opts().field_separator.zero_byte = true; }},
        {"host", 'h', "HOSTNAME", defaults.host.c_str(), keep(options.host)},
        {"html", 'H', nullptr, "HTML table output mode", format(PRINT_HTML)},
        {"list", 'l', nullptr, "list available databases, then exit",
         [&options](const char *) { options.action = ACT_LIST_DB; }},
        {"log-file", 'L', "FILENAME", "send session log to file", keep(options.logfilename)},
        {"no-readline", 'n', nullptr, "disable enhanced command line editing (readline)",
         [&options](const char *) { options.no_readline = true; }},
        {"single-transaction", '1', nullptr, "execute command file as a single transaction",
         [&options](const char *) { options.single_txn = true; }},
        {"output", 'o', "FILENAME", "send query results to file (or |pipe)", [](const char *arg) { setQFout(arg); }},
        {"port", 'p', "PORT", defaults.port.c_str(), keep(options.port)},
        {"pset", 'P', "VAR[=ARG]", "set printing option VAR to ARG (see \\pset command)", set_printing_parameter},
        {"quiet", 'q', nullptr, "run quietly (no messages, only query output)", set_on("QUIET")},
        {"record-separator", 'R', "STRING", "set record separator (default: newline)",
         [](const char *arg) {
             table_opts().record_separator.text = qx_strdup(arg);
             table_opts().record_separator.zero_byte = false;
         }},
        {"record-separator-zero", '0', nullptr, "set record separator to zero byte",
         [](const char *) { table_opts().record_separator.zero_byte = true; }},
        {"single-step", 's', nullptr, "single-step mode (confirm each query)", set_on("SINGLESTEP")},
        {"single-line", 'S', nullptr, "single-line mode (end of line terminates SQL command)", set_on("SINGLELINE")},
        {"tuples-only", 't', nullptr, "print rows only", [](const char *) { table_opts().tuples_only = true; }},
        {"table-attr", 'T', "TEXT", "set HTML table tag attributes (e.g., width, border)",
         [](const char *arg) {
             // The previous text is released first, so a repeated -T does not leak; the field must
             // therefore hold null or heap memory.
             free(table_opts().table_attributes);
             table_opts().table_attributes = qx_strdup(arg);
         }},
        {"username", 'U', "USERNAME", defaults.username.c_str(), keep(options.username)},
        {"set", 'v', "NAME=VALUE", variable_help, set_variable},
        {"variable", 0, "NAME=VALUE", variable_help, set_variable},
        {"version", 'V', nullptr, "output version information, then exit",
         [](const char *) {
             showVersion();
             exit(0);
         }},
        {"no-password", 'w', nullptr, "never prompt for password",
         [](const char *) { pset.password_prompt = TRI_NO; }},
        {"password", 'W', nullptr, "force password prompt (should happen automatically)",
         [](const char *) { pset.password_prompt = TRI_YES; }},
        {"expanded", 'x', nullptr, "turn on expanded table output", [](const char *) { table_opts().expanded = 1; }},
        {"no-qxshrc", 'X', nullptr, "do not read startup file (~/.qxshrc)",
         [&options](const char *) { options.no_qxshrc = true; }},
        /* getopt answers an unknown option, or one missing its value, with '?' too */
        {"help", '?', nullptr, "show this help, then exit",
         [argv](const char *) {
             // optind already points past the argument just read, so the one before it shows what
             // was typed. A real "-?" or "--help" prints the help and exits with 0; an unknown
             // option such as "--foo" goes to try_help and exits with 1.
             if (strcmp(argv[optind - 1], "-?") == 0 || strcmp(argv[optind - 1], "--help") == 0) {
                 usage();
                 exit(0);
             }
             try_help();
         }},
    };
}

void parse_qxsh_options(int argc, char *argv[], StartupOptions *options)
{
    *options = StartupOptions{};
    // getopt keeps its position in this global, so it is set back to the first argument in case an
    // earlier scan has moved it.
    optind = 1;
    // The empty defaults are a temporary that lives until the end of this full expression, which
    // is long enough for the table's pointers into it. The result is the index of the first
    // operand.
    int next = fe_options::parse_options(argc, argv, qxsh_option_table(*options, argv, {}), pset.program_name);
    /* The operands: the database, then the user, unless an option named them. */
    for (; next < argc; next++) {
        // Options have all been applied by now, so operands fill only what is still null: "sales
        // bob" gives database and user, but "-d sales bob" makes bob the user.
        if (options->dbname == nullptr)
            options->dbname = argv[next];
        else if (options->username == nullptr)
            options->username = argv[next];
        else if (!pset.quiet)
            fprintf(stderr, "%s: warning: extra command-line argument \"%s\" ignored\n", pset.program_name,
                    argv[next]);
    }
}

// Runs at most one file, the most specific that can be read: the name with the full version, then
// with the major version, then the plain name. When none is readable nothing happens, and the
// result of process_file is ignored, so a failing start-up file does not end the program.
void process_qxshrc_file(const char *filename)
{
    // The 2 covers the "-" and the terminating null. The major version name uses the same size,
    // and snprintf keeps it within that.
    size_t size = strlen(filename) + strlen(QX_VERSION) + 2;
    char *qxshrc_minor = static_cast<char *>(qx_malloc(size));
    char *qxshrc_major = static_cast<char *>(qx_malloc(size));
    snprintf(qxshrc_minor, size, "%s-%s", filename, QX_VERSION);
    snprintf(qxshrc_major, size, "%s-%s", filename, QX_MAJORVERSION);
    if (access(qxshrc_minor, R_OK) == 0)
        process_file(qxshrc_minor, false, false);
    else if (access(qxshrc_major, R_OK) == 0)
        process_file(qxshrc_major, false, false);
    else if (access(filename, R_OK) == 0)
        process_file(filename, false, false);
    free(qxshrc_minor);
    free(qxshrc_major);
}

// Runs the system-wide file first and the user's second, so the user's settings override the
// system's. If the program's own path cannot be found, the system-wide file is skipped silently.
void process_qxshrc(const char *argv0)
{
    char my_exec_path[MAXQXPATH];
    char etc_path[MAXQXPATH];
    if (find_my_exec(argv0, my_exec_path) == 0) {
        get_etc_path(my_exec_path, etc_path);
        // The temporary string lives until the call returns, so the c_str() pointer stays valid
        // for the whole run of the file.
        process_qxshrc_file((std::string(etc_path) + "/" + "qxshrc").c_str());
    }
    const char *envrc = getenv("QXSHRC");
    // A non-empty QXSHRC replaces the file in the home directory instead of adding to it; an empty
    // value counts as unset.
    if (envrc != nullptr && envrc[0] != '\0') {
        // The string from getenv must not be modified, and expand_tilde takes the address of the
        // pointer, so it gets a heap copy of its own. Whatever envrc_copy points to afterwards is
        // what gets freed.
        char *envrc_copy = qx_strdup(envrc);
        expand_tilde(&envrc_copy);
        process_qxshrc_file(envrc_copy);
        free(envrc_copy);
    } else {
        char home[MAXQXPATH];
        if (get_home_path(home))
            process_qxshrc_file((std::string(home) + "/" + ".qxshrc").c_str());
    }
}

// Sets defaults, applies the options over them, connects, then carries out the one action chosen
// and returns its exit status. Failures before that leave through exit: 1 for a refused option, 2
// for a failed connection. -l also exits early, on its own path.
int qxsh_main(int argc, char *argv[])
{
    set_qxlocale_qxservice(argv[0], "qxsh-9.2");
    pset.program_name = get_progname(argv[0]);
    fe_options::answer_help_or_version(argc, argv, usage, kVersionLine);
    setup_cancel_handler();
    pset.connection = nullptr;
    setDecimalLocale();
    pset.client_encoding = ZQenv2encoding();

    // A reference into pset, so what the option routines change through table_opts() is seen by
    // the separator checks further down.
    TableOutputOptions &topt = pset.print_options.table;
    topt.format = PRINT_ALIGNED;
    topt.border = 1;
    topt.pager = 1;
    topt.open_table = true;
    topt.close_table = true;
    topt.default_footer = true;
    const char *columns = getenv("COLUMNS");
    // An unset or non-numeric COLUMNS gives 0; "120" gives 120.
    topt.environment_columns = columns != nullptr ? atoi(columns) : 0;
    pset.query_output = stdout;
    pset.query_output_is_pipe = false;
    pset.input_stream = stdin;
    pset.interactive = false;
    // True as soon as either side is redirected, so piping only the output also turns off the
    // greeting and the line editor set-up.
    pset.not_terminal = !(isatty(fileno(stdin)) && isatty(fileno(stdout)));
    pset.password_prompt = TRI_DEFAULT;

    // The variable space must exist before the first SetVariable, and these defaults must precede
    // option parsing so that -v, for example -v PROMPT1=x, can replace them.
    EstablishVariableSpace();
    SetVariable(pset.variables, "VERSION", kVersionText);
    SetVariable(pset.variables, "AUTOCOMMIT", "on");
    SetVariable(pset.variables, "VERBOSITY", "default");
    SetVariable(pset.variables, "PROMPT1", "%/%R%# ");
    SetVariable(pset.variables, "PROMPT2", "%/%R%# ");
    SetVariable(pset.variables, "PROMPT3", ">> ");

    StartupOptions options;
    parse_qxsh_options(argc, argv, &options);

    // The defaults wait until the options are known: a null text with zero_byte set means -z was
    // given, and must not be turned back into "|".
    if (topt.field_separator.text == nullptr && !topt.field_separator.zero_byte)
        topt.field_separator.text = qx_strdup("|");
    if (topt.record_separator.text == nullptr && !topt.record_separator.zero_byte)
        topt.record_separator.text = qx_strdup("\n");

    char *password_prompt_text;
    if (options.username != nullptr) {
        // The "%s" in the format is counted but not printed, and its two characters leave room for
        // the terminating null.
        size_t len = strlen("Password for user %s: ") + strlen(options.username);
        password_prompt_text = static_cast<char *>(qx_malloc(len));
        snprintf(password_prompt_text, len, "Password for user %s: ", options.username);
    } else {
        password_prompt_text = qx_strdup("Password: ");
    }
    char *password = nullptr;
    if (pset.password_prompt == TRI_YES)
        password = simple_prompt(password_prompt_text, 100, false);

    pset.connection = connect_once(options, password, options.action == ACT_LIST_DB && options.dbname == nullptr);
    // One retry only, and only if no password has been sent yet and -w was not given. After -W a
    // password is already there, so a wrong one is reported at once instead of being asked for
    // again.
    if (ZQstatus(pset.connection) == CONNECTION_BAD && ZQconnectionNeedsPassword(pset.connection) &&
        password == nullptr && pset.password_prompt != TRI_NO) {
        ZQfinish(pset.connection);
        password = simple_prompt(password_prompt_text, 100, false);
        pset.connection =
            connect_once(options, password, options.action == ACT_LIST_DB && options.dbname == nullptr);
    }
    // Both attempts are over, so neither the password nor its prompt is needed from here on.
    free(password);
    free(password_prompt_text);

    if (ZQstatus(pset.connection) == CONNECTION_BAD) {
        fprintf(stderr, "%s: %s", pset.program_name, ZQerrorMessage(pset.connection));
        ZQfinish(pset.connection);
        exit(2);
    }

    ZQsetNoticeProcessor(pset.connection, NoticeProcessor, nullptr);
    SyncVariables();

    if (options.action == ACT_LIST_DB) {
        if (!options.no_qxshrc)
            process_qxshrc(argv[0]);
        bool success = listAllDbs(false);
        ZQfinish(pset.connection);
        exit(success ? 0 : 1);
    }

    if (options.logfilename != nullptr) {
        pset.log_stream = open_log_file(options.logfilename);
        // A log that cannot be opened is only reported; the session goes on with a null
        // log_stream, which the clean-up at the end tests for.
        if (pset.log_stream == nullptr)
            fprintf(stderr, "%s: could not open log file \"%s\": %s\n", pset.program_name, options.logfilename,
                    strerror(errno));
    }

    int successResult;
    if (options.action == ACT_FILE) {
        // The start-up files run before the script so that their settings apply to it. The two -c
        // branches below do not read them, and single_txn is passed on only in this branch.
        if (!options.no_qxshrc)
            process_qxshrc(argv[0]);
        successResult = process_file(options.action_string, options.single_txn, false);
    } else if (options.action == ACT_SINGLE_SLASH) {
        if (pset.echo == QXSH_ECHO_ALL)
            puts(options.action_string);
        QxshScanState *scan_state = qxsh_scan_create();
        // The scanner starts just after the backslash, which the option routine has already
        // removed.
        qxsh_scan_setup(scan_state, options.action_string, static_cast<int>(strlen(options.action_string)));
        // Every result except QXSH_CMD_ERROR counts as success and gives exit status 0.
        successResult = HandleSlashCmds(scan_state, nullptr) != QXSH_CMD_ERROR ? 0 : 1;
        qxsh_scan_destroy(scan_state);
    } else if (options.action == ACT_SINGLE_QUERY) {
        if (pset.echo == QXSH_ECHO_ALL)
            puts(options.action_string);
        successResult = SendQuery(options.action_string) ? 0 : 1;
    } else {
        // No action was given, so statements come from standard input. The start-up files run
        // before pset.quiet is tested, so one that sets it also silences the greeting.
        if (!options.no_qxshrc)
            process_qxshrc(argv[0]);
        connection_warnings(true);
        if (!pset.quiet && !pset.not_terminal)
            printf("Type \"help\" for help.\n\n");
        if (!pset.not_terminal)
            initializeInput(options.no_readline ? 0 : 1);
        successResult = MainLoop(stdin);
    }

    if (pset.log_stream != nullptr)
        fclose(pset.log_stream);
    ZQfinish(pset.connection);
    pset.connection = nullptr;
    setQFout(nullptr);
    return successResult;
}
