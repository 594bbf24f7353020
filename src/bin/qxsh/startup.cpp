/*
 * Start-up and command-line options of the terminal.
 */
#include "corvex_fe.h"

#include "qxsh/startup.h"

#include "common/fe_memutils.h"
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
#define QXSH_PLATFORM "linux-gnu"
#endif
#if UINTPTR_MAX == 0xffffffffffffffffULL
#define QXSH_WORD_SIZE "64-bit"
#else
#define QXSH_WORD_SIZE "32-bit"
#endif
#if defined(__clang__)
#define QXSH_COMPILER "clang++ " __clang_version__
#else
#define QXSH_COMPILER "g++ " __VERSION__
#endif

constexpr const char *kVersionText =
    QX_VERSION_STR " on " QXSH_PLATFORM ", compiled by " QXSH_COMPILER ", " QXSH_WORD_SIZE;

[[noreturn]] void try_help()
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", pset.program_name);
    exit(1);
}

/* Opens the session log; it may hold passwords typed in statements, so only the user may read it. */
FILE *open_log_file(const char *name)
{
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "a");
    if (f == nullptr)
        close(fd);
    return f;
}

ZQconn *connect_once(const StartupOptions &options, const char *password, bool list_db)
{
    const char *dbname = options.dbname;
    if (list_db && dbname == nullptr)
        dbname = "corvex";
    const char *encoding = (pset.not_terminal || getenv("QXCLIENTENCODING") != nullptr) ? nullptr : "auto";
    const char *keywords[] = {"host",   "port", "user", "password", "dbname", "fallback_application_name",
                              "client_encoding", nullptr};
    const char *values[] = {options.host, options.port, options.username, password,
                            dbname,       pset.program_name, encoding,    nullptr};
    return ZQconnectdbParams(keywords, values, 1);
}

} // namespace


void showVersion()
{
    puts("qxsh (Corvex) " QX_VERSION);
}

void parse_qxsh_options(int argc, char *argv[], StartupOptions *options)
{
    static const struct option long_options[] = {{"echo-all", no_argument, nullptr, 'a'},
                                                 {"no-align", no_argument, nullptr, 'A'},
                                                 {"command", required_argument, nullptr, 'c'},
                                                 {"dbname", required_argument, nullptr, 'd'},
                                                 {"echo-queries", no_argument, nullptr, 'e'},
                                                 {"echo-hidden", no_argument, nullptr, 'E'},
                                                 {"file", required_argument, nullptr, 'f'},
                                                 {"field-separator", required_argument, nullptr, 'F'},
                                                 {"field-separator-zero", no_argument, nullptr, 'z'},
                                                 {"host", required_argument, nullptr, 'h'},
                                                 {"html", no_argument, nullptr, 'H'},
                                                 {"list", no_argument, nullptr, 'l'},
                                                 {"log-file", required_argument, nullptr, 'L'},
                                                 {"no-readline", no_argument, nullptr, 'n'},
                                                 {"single-transaction", no_argument, nullptr, '1'},
                                                 {"output", required_argument, nullptr, 'o'},
                                                 {"port", required_argument, nullptr, 'p'},
                                                 {"pset", required_argument, nullptr, 'P'},
                                                 {"quiet", no_argument, nullptr, 'q'},
                                                 {"record-separator", required_argument, nullptr, 'R'},
                                                 {"record-separator-zero", no_argument, nullptr, '0'},
                                                 {"single-step", no_argument, nullptr, 's'},
                                                 {"single-line", no_argument, nullptr, 'S'},
                                                 {"tuples-only", no_argument, nullptr, 't'},
                                                 {"table-attr", required_argument, nullptr, 'T'},
                                                 {"username", required_argument, nullptr, 'U'},
                                                 {"set", required_argument, nullptr, 'v'},
                                                 {"variable", required_argument, nullptr, 'v'},
                                                 {"version", no_argument, nullptr, 'V'},
                                                 {"no-password", no_argument, nullptr, 'w'},
                                                 {"password", no_argument, nullptr, 'W'},
                                                 {"expanded", no_argument, nullptr, 'x'},
                                                 {"no-qxshrc", no_argument, nullptr, 'X'},
                                                 {"help", no_argument, nullptr, '?'},
                                                 {nullptr, 0, nullptr, 0}};
    *options = StartupOptions{};
    optind = 1;
    int c;
    int optindex;
    while ((c = getopt_long(argc, argv, "aAc:d:eEf:F:h:HlL:no:p:P:qR:sStT:U:v:VwWxXz?01", long_options,
                            &optindex)) != -1) {
        switch (c) {
        case 'a':
            SetVariable(pset.variables, "ECHO", "all");
            break;
        case 'A':
            pset.print_options.table.format = PRINT_UNALIGNED;
            break;
        case 'c':
            options->action_string = optarg;
            if (optarg[0] == '\\') {
                options->action = ACT_SINGLE_SLASH;
                options->action_string++;
            } else {
                options->action = ACT_SINGLE_QUERY;
            }
            break;
        case 'd':
            options->dbname = optarg;
            break;
        case 'e':
            SetVariable(pset.variables, "ECHO", "queries");
            break;
        case 'E':
            SetVariableBool(pset.variables, "ECHO_HIDDEN");
            break;
        case 'f':
            options->action = ACT_FILE;
            options->action_string = optarg;
            break;
        case 'F':
            pset.print_options.table.field_separator.text = qx_strdup(optarg);
            pset.print_options.table.field_separator.zero_byte = false;
            break;
        case 'h':
            options->host = optarg;
            break;
        case 'H':
            pset.print_options.table.format = PRINT_HTML;
            break;
        case 'l':
            options->action = ACT_LIST_DB;
            break;
        case 'L':
            options->logfilename = optarg;
            break;
        case 'n':
            options->no_readline = true;
            break;
        case 'o':
            setQFout(optarg);
            break;
        case 'p':
            options->port = optarg;
            break;
        case 'P': {
            char *param = qx_strdup(optarg);
            char *value = strchr(param, '=');
            if (value != nullptr)
                *value++ = '\0';
            bool ok = do_pset(param, value, &pset.print_options, true);
            free(param);
            if (!ok) {
                fprintf(stderr, "%s: could not set printing parameter \"%s\"\n", pset.program_name, optarg);
                exit(1);
            }
            break;
        }
        case 'q':
            SetVariableBool(pset.variables, "QUIET");
            break;
        case 'R':
            pset.print_options.table.record_separator.text = qx_strdup(optarg);
            pset.print_options.table.record_separator.zero_byte = false;
            break;
        case 's':
            SetVariableBool(pset.variables, "SINGLESTEP");
            break;
        case 'S':
            SetVariableBool(pset.variables, "SINGLELINE");
            break;
        case 't':
            pset.print_options.table.tuples_only = true;
            break;
        case 'T':
            free(pset.print_options.table.table_attributes);
            pset.print_options.table.table_attributes = qx_strdup(optarg);
            break;
        case 'U':
            options->username = optarg;
            break;
        case 'v': {
            char *value = qx_strdup(optarg);
            char *equal_loc = strchr(value, '=');
            if (equal_loc == nullptr) {
                if (!DeleteVariable(pset.variables, value)) {
                    fprintf(stderr, "%s: could not delete variable \"%s\"\n", pset.program_name, value);
                    exit(1);
                }
            } else {
                *equal_loc = '\0';
                if (!SetVariable(pset.variables, value, equal_loc + 1)) {
                    fprintf(stderr, "%s: could not set variable \"%s\"\n", pset.program_name, value);
                    exit(1);
                }
            }
            free(value);
            break;
        }
        case 'V':
            showVersion();
            exit(0);
        case 'w':
            pset.password_prompt = TRI_NO;
            break;
        case 'W':
            pset.password_prompt = TRI_YES;
            break;
        case 'x':
            pset.print_options.table.expanded = 1;
            break;
        case 'X':
            options->no_qxshrc = true;
            break;
        case 'z':
            pset.print_options.table.field_separator.zero_byte = true;
            break;
        case '0':
            pset.print_options.table.record_separator.zero_byte = true;
            break;
        case '1':
            options->single_txn = true;
            break;
        case '?':
            /* getopt reports its errors as "?" too */
            if (strcmp(argv[optind - 1], "-?") == 0 || strcmp(argv[optind - 1], "--help") == 0) {
                usage();
                exit(0);
            }
            try_help();
        default:
            try_help();
        }
    }
    while (argc - optind >= 1) {
        if (options->dbname == nullptr)
            options->dbname = argv[optind];
        else if (options->username == nullptr)
            options->username = argv[optind];
        else if (!pset.quiet)
            fprintf(stderr, "%s: warning: extra command-line argument \"%s\" ignored\n", pset.program_name,
                    argv[optind]);
        optind++;
    }
}

void process_qxshrc_file(const char *filename)
{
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

void process_qxshrc(const char *argv0)
{
    char my_exec_path[MAXQXPATH];
    char etc_path[MAXQXPATH];
    if (find_my_exec(argv0, my_exec_path) == 0) {
        get_etc_path(my_exec_path, etc_path);
        process_qxshrc_file((std::string(etc_path) + "/" + "qxshrc").c_str());
    }
    const char *envrc = getenv("QXSHRC");
    if (envrc != nullptr && envrc[0] != '\0') {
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

int qxsh_main(int argc, char *argv[])
{
    set_qxlocale_qxservice(argv[0], "qxsh-9.2");
    pset.program_name = get_progname(argv[0]);
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage();
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            showVersion();
            exit(0);
        }
    }
    setup_cancel_handler();
    pset.connection = nullptr;
    setDecimalLocale();
    pset.client_encoding = ZQenv2encoding();

    TableOutputOptions &topt = pset.print_options.table;
    topt.format = PRINT_ALIGNED;
    topt.border = 1;
    topt.pager = 1;
    topt.open_table = true;
    topt.close_table = true;
    topt.default_footer = true;
    const char *columns = getenv("COLUMNS");
    topt.environment_columns = columns != nullptr ? atoi(columns) : 0;
    pset.query_output = stdout;
    pset.query_output_is_pipe = false;
    pset.input_stream = stdin;
    pset.interactive = false;
    pset.not_terminal = !(isatty(fileno(stdin)) && isatty(fileno(stdout)));
    pset.password_prompt = TRI_DEFAULT;

    EstablishVariableSpace();
    SetVariable(pset.variables, "VERSION", kVersionText);
    SetVariable(pset.variables, "AUTOCOMMIT", "on");
    SetVariable(pset.variables, "VERBOSITY", "default");
    SetVariable(pset.variables, "PROMPT1", "%/%R%# ");
    SetVariable(pset.variables, "PROMPT2", "%/%R%# ");
    SetVariable(pset.variables, "PROMPT3", ">> ");

    StartupOptions options;
    parse_qxsh_options(argc, argv, &options);

    if (topt.field_separator.text == nullptr && !topt.field_separator.zero_byte)
        topt.field_separator.text = qx_strdup("|");
    if (topt.record_separator.text == nullptr && !topt.record_separator.zero_byte)
        topt.record_separator.text = qx_strdup("\n");

    char *password_prompt_text;
    if (options.username != nullptr) {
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
    if (ZQstatus(pset.connection) == CONNECTION_BAD && ZQconnectionNeedsPassword(pset.connection) &&
        password == nullptr && pset.password_prompt != TRI_NO) {
        ZQfinish(pset.connection);
        password = simple_prompt(password_prompt_text, 100, false);
        pset.connection =
            connect_once(options, password, options.action == ACT_LIST_DB && options.dbname == nullptr);
    }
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
        if (pset.log_stream == nullptr)
            fprintf(stderr, "%s: could not open log file \"%s\": %s\n", pset.program_name, options.logfilename,
                    strerror(errno));
    }

    int successResult;
    if (options.action == ACT_FILE) {
        if (!options.no_qxshrc)
            process_qxshrc(argv[0]);
        successResult = process_file(options.action_string, options.single_txn, false);
    } else if (options.action == ACT_SINGLE_SLASH) {
        if (pset.echo == QXSH_ECHO_ALL)
            puts(options.action_string);
        QxshScanState *scan_state = qxsh_scan_create();
        qxsh_scan_setup(scan_state, options.action_string, static_cast<int>(strlen(options.action_string)));
        successResult = HandleSlashCmds(scan_state, nullptr) != QXSH_CMD_ERROR ? 0 : 1;
        qxsh_scan_destroy(scan_state);
    } else if (options.action == ACT_SINGLE_QUERY) {
        if (pset.echo == QXSH_ECHO_ALL)
            puts(options.action_string);
        successResult = SendQuery(options.action_string) ? 0 : 1;
    } else {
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
