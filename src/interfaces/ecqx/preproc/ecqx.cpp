/*
 * ecqx, the embedded SQL preprocessor for C: reads the command line, builds
 * the include path and the command-line defines, and translates each input
 * file to its output file in one process.
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "port/exec.h"
#include "port/path.h"
#include "preproc_extern.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <vector>
#include <sys/stat.h>
#include <initializer_list>
#include <unistd.h>


static char my_exec_path[MAXQXPATH];

static void help(const char *name);

[[noreturn]] static void usage_error(const char *argv0)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", argv0);
    exit(EXIT_BAD_OPTION);
}

/* The state one file leaves behind that the next one must not see. */
static void reset_per_file_state(void)
{
    while (cur != nullptr) {
        cursor *c = cur;
        cur = c->next;
        for (arguments *list : {c->argsinsert, c->argsresult, c->argsinsert_oos, c->argsresult_oos})
            while (list != nullptr) {
                arguments *a = list;
                list = a->next;
                free(a);
            }
        free(c->name);
        free(c->function);
        free(c->command);
        free(c->connection);
        free(c);
    }

    for (define_entry **pp = &defines; *pp != nullptr;) {
        define_entry *d = *pp;
        if (!d->cmdvalue) {
            *pp = d->next;
            free(d->name);
            free(d->value);
            free(d);
        } else {
            d->used = nullptr;
            pp = &d->next;
        }
    }

    /* Every typedef is at brace level 0 or more. */
    remove_typedefs(0);

    for (when_action *w : {&when_error, &when_nf, &when_warn}) {
        free(w->command);
        free(w->str);
        w->code = W_NOTHING;
        w->command = nullptr;
        w->str = nullptr;
    }
    ecqx_internal_var = 0;
    free(connection);
    connection = nullptr;
    lex_init();
}

/* The file an operand names: .qxc (.qxh) is added when its last component has no ".". */
static char *input_file_name(const char *operand, bool header_mode)
{
    char *name = (char *) mm_alloc(strlen(operand) + 5);
    strcpy(name, operand);
    char *last = last_dir_separator(name);
    if (strchr(last ? last : name, '.') == nullptr)
        strcat(name, header_mode ? ".qxh" : ".qxc");
    return name;
}

static void write_header(bool header_mode)
{
    if (regression_mode)
        fprintf(base_yyout, "/* Processed by ecqx (regression mode) */\n");
    else
        fprintf(base_yyout, "/* Processed by ecqx (%d.%d.%d) */\n", ECQX_MAJOR_VERSION, ECQX_MINOR_VERSION,
                ECQX_PATCHLEVEL);
    if (!header_mode) {
        fprintf(base_yyout, "/* These include files are added by the preprocessor */\n#include <ecqxlib.h>\n"
                            "#include <ecqxerrno.h>\n#include <sqlca.h>\n");
        if (INFORMIX_MODE)
            fprintf(base_yyout, "/* Needed for informix compatibility */\n#include <ecqx_informix.h>\n");
        fprintf(base_yyout, "/* End of automatic include section */\n");
    }
    if (regression_mode)
        fprintf(base_yyout, "#define ECQXdebug(X,Y) ECQXdebug((X)+100,(Y))\n");
}

/* The include path keeps pointers to its directories, so these live as long as the program. */
static char my_pkg_include[MAXQXPATH];
static char include_path[MAXQXPATH];

/* What the options ask for that the steps below need; the rest goes to the preprocessor's settings. */
struct CommandLine {
    bool verbose = false;
    bool header_mode = false;
    const char *common_out_arg = nullptr; /* -o as given */
    FILE *common_out = nullptr;           /* -o opened: every file's translation goes there */
    char *common_out_name = nullptr;
};

/* -C: a compatibility mode, whose include files are searched too. */
static void set_compat_mode(const char *arg, const char *argv0)
{
    if (strncmp(arg, "INFORMIX", strlen("INFORMIX")) != 0)
        usage_error(argv0);
    char pkginclude_path[MAXQXPATH];
    compat = strcmp(arg, "INFORMIX") == 0 ? COMPAT_INFORMIX : COMPAT_INFORMIX_SE;
    get_pkginclude_path(my_exec_path, pkginclude_path);
    /* The path is cut to the buffer, as every path of the installation is. */
    if (snprintf(my_pkg_include, sizeof(my_pkg_include), "%s/informix/esql", pkginclude_path) < 0)
        my_pkg_include[0] = '\0';
    add_include_path(my_pkg_include);
}

/* -r: one run-time behaviour by its name. */
static void set_runtime_option(const char *arg, const char *argv0)
{
    if (strcmp(arg, "no_indicator") == 0)
        force_indicator = false;
    else if (strcmp(arg, "prepare") == 0)
        auto_prepare = true;
    else if (strcmp(arg, "questionmarks") == 0)
        questionmarks = true;
    else
        usage_error(argv0);
}

/*
 * The options in the help's order. getopt answers both "-?" and an unknown
 * option with '?', so -? is parsed apart from --help and only shown with it.
 */
static std::vector<fe_options::Option> option_table(char *const argv[], CommandLine &line)
{
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    return {
        {nullptr, 'c', nullptr, "automatically generate C code from embedded SQL code;\nthis affects EXEC SQL TYPE",
         set(auto_create_c)},
        {nullptr, 'C', "MODE", "set compatibility mode; MODE can be one of\n\"INFORMIX\", \"INFORMIX_SE\"",
         [argv](const char *arg) { set_compat_mode(arg, argv[0]); }},
        {nullptr, 'D', "SYMBOL", "define SYMBOL", [](const char *arg) { add_preprocessor_define(arg); }},
        {nullptr, 'd', nullptr, nullptr,
         [](const char *) { fprintf(stderr, "%s: parser debug support (-d) not available\n", progname); }},
        {nullptr, 'h', nullptr, "parse a header file, this option includes option \"-c\"",
         [&line](const char *) {
             line.header_mode = true;
             auto_create_c = true;
         }},
        {nullptr, 'i', nullptr, "parse system include files as well", set(system_includes)},
        {nullptr, 'I', "DIRECTORY", "search DIRECTORY for include files",
         [](const char *arg) { add_include_path(const_cast<char *>(arg)); }},
        /* Opened once the operands are known: it must not be one of them. */
        {nullptr, 'o', "OUTFILE", "write result to OUTFILE", [&line](const char *arg) { line.common_out_arg = arg; }},
        {nullptr, 'r', "OPTION", "specify run-time behavior; OPTION can be:\n\"no_indicator\", \"prepare\", \"questionmarks\"",
         [argv](const char *arg) { set_runtime_option(arg, argv[0]); }},
        {"regression", 0, nullptr, "run in regression testing mode", set(regression_mode)},
        {nullptr, 't', nullptr, "turn on autocommit of transactions", set(autocommit)},
        {nullptr, 'v', nullptr, nullptr, set(line.verbose)},
        {"version", 0, nullptr, "output version information, then exit",
         [](const char *) {
             printf("ecqx (Corvex %s) %d.%d.%d\n", QX_VERSION, ECQX_MAJOR_VERSION, ECQX_MINOR_VERSION,
                    ECQX_PATCHLEVEL);
             exit(0);
         }},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
        {"help", 0, nullptr, nullptr,
         [](const char *) {
             help(progname);
             exit(0);
         }},
        /* An unknown option was reported by getopt and is ignored. */
        {nullptr, '?', nullptr, nullptr,
         [argv](const char *) {
             if (strcmp(argv[optind - 1], "-?") == 0) {
                 help(progname);
                 exit(0);
             }
         }},
    };
}

static void help(const char *name)
{
    printf("%s is the Corvex embedded SQL preprocessor for C programs.\n\n", name);
    printf("Usage:\n  %s [OPTION]... FILE...\n\n", name);
    printf("Options:\n");
    CommandLine unused; /* for the help alone; no action runs */
    for (const fe_options::Option &o : option_table(nullptr, unused))
        if (o.help != nullptr)
            fputs(fe_options::help_line(o, 17).c_str(), stdout);
    printf("\nIf no output file is specified, the name is formed by adding .c to the\n"
           "input file name, after stripping off .qxc if present.\n");
    printf("\nReport bugs to <%s>.\n", ECQX_BUGREPORT);
}

/* Parses the options by the table, answering --help, -? and --version at once (status 0). */
static void parse_command_line(int argc, char *const argv[], CommandLine &line)
{
    fe_options::parse_options(argc, const_cast<char **>(argv), option_table(argv, line), progname);
}

/*
 * Opens -o's file, or takes standard output for "-". Creating it truncates
 * it, so an input named as the output would be lost unread: that ends the
 * program. A file that cannot be opened is reported, and each input then
 * gets its own output.
 */
static void open_common_output(int argc, char *const argv[], CommandLine &line)
{
    if (line.common_out_arg == nullptr)
        return;
    if (strcmp(line.common_out_arg, "-") == 0) {
        line.common_out = stdout;
        line.common_out_name = mm_strdup("-");
        return;
    }
    struct stat out_st;
    if (stat(line.common_out_arg, &out_st) == 0) {
        for (int fnr = optind; fnr < argc; fnr++) {
            if (strcmp(argv[fnr], "-") == 0)
                continue;
            char *name = input_file_name(argv[fnr], line.header_mode);
            struct stat in_st;
            bool same = stat(name, &in_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino;
            free(name);
            if (same) {
                fprintf(stderr, "%s: output file \"%s\" would overwrite its input file\n", progname,
                        line.common_out_arg);
                exit(EXIT_BAD_OPTION);
            }
        }
    }
    line.common_out = fopen(line.common_out_arg, "w");
    if (line.common_out == nullptr)
        fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, line.common_out_arg, strerror(errno));
    else
        line.common_out_name = mm_strdup(line.common_out_arg);
}

/* The include path after the -I directories: here, the local and installed include files, the system's. */
static void add_default_include_path()
{
    add_include_path((char *) ".");
    add_include_path((char *) "/usr/local/include");
    get_include_path(my_exec_path, include_path);
    add_include_path(include_path);
    add_include_path((char *) "/usr/include");
}

/* -v: the version and the include path, then the program ends. */
static void show_search_list()
{
    fprintf(stderr, "%s, the Corvex embedded C preprocessor, version %d.%d.%d\n", progname, ECQX_MAJOR_VERSION,
            ECQX_MINOR_VERSION, ECQX_PATCHLEVEL);
    fprintf(stderr, "EXEC SQL INCLUDE ... search starts here:\n");
    for (include_path_entry *ip = include_paths; ip != nullptr; ip = ip->next)
        fprintf(stderr, " %s\n", ip->path);
    fprintf(stderr, "end of search list\n");
    exit(0);
}

/*
 * Opens an input's output: -o's, standard output for standard input, else
 * the input's name ending in .c (.h). False when this input is to be
 * skipped (its output cannot be opened, which is reported); an output named
 * as its input ends the program.
 */
static bool open_output(const CommandLine &line, bool &own_output)
{
    own_output = false;
    if (line.common_out != nullptr) {
        base_yyout = line.common_out;
        output_filename = line.common_out_name;
        return true;
    }
    if (base_yyin == stdin) {
        base_yyout = stdout;
        output_filename = mm_strdup("-");
        return true;
    }
    output_filename = mm_strdup(input_filename);
    char *dot = strrchr(output_filename, '.');
    strcpy(dot + 1, line.header_mode ? "h" : "c");
    /* An input named like its output would be overwritten by its own translation. */
    if (strcmp(output_filename, input_filename) == 0) {
        fprintf(stderr, "%s: output file \"%s\" would overwrite its input file\n", progname, output_filename);
        fclose(base_yyin);
        if (line.common_out != nullptr && line.common_out != stdout)
            fclose(line.common_out);
        exit(EXIT_BAD_OPTION);
    }
    base_yyout = fopen(output_filename, "w");
    if (base_yyout == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, output_filename, strerror(errno));
        free(output_filename);
        output_filename = nullptr;
        fclose(base_yyin);
        free(input_filename);
        input_filename = nullptr;
        return false;
    }
    own_output = true;
    return true;
}

/* Translates one operand ("-": standard input); one that cannot be opened is reported and skipped. */
static void translate_file(const char *operand, const CommandLine &line)
{
    if (strcmp(operand, "-") == 0) {
        input_filename = mm_strdup("stdin");
        base_yyin = stdin;
    } else {
        input_filename = input_file_name(operand, line.header_mode);
        base_yyin = fopen(input_filename, "r");
    }
    if (base_yyin == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, operand, strerror(errno));
        free(input_filename);
        input_filename = nullptr;
        return;
    }
    bool own_output;
    if (!open_output(line, own_output))
        return;

    reset_per_file_state();
    write_header(line.header_mode);
    output_line_number();

    base_yyparse();

    for (cursor *cp = cur; cp != nullptr; cp = cp->next)
        if (!cp->opened)
            mmerror(EXIT_PARSE_ERROR, ET_WARNING, "cursor \"%s\" has been declared but not opened", cp->name);

    if (base_yyin != stdin)
        fclose(base_yyin);
    base_yyin = nullptr;
    if (own_output)
        fclose(base_yyout);
    else
        fflush(base_yyout);

    /* A translation with errors leaves no output file behind. */
    if (ret_value != 0 && base_yyout != stdout && strcmp(output_filename, "-") != 0 &&
        unlink(output_filename) != 0 && errno != ENOENT)
        fprintf(stderr, "could not remove output file \"%s\"\n", output_filename);
    base_yyout = nullptr;

    if (own_output || output_filename != line.common_out_name)
        free(output_filename);
    output_filename = nullptr;
    free(input_filename);
    input_filename = nullptr;
}

int main(int argc, char *const argv[])
{
    set_qxlocale_qxservice(argv[0], "ecqx-" QX_MAJORVERSION);
    progname = get_progname(argv[0]);
    if (find_my_exec(argv[0], my_exec_path) < 0) {
        fprintf(stderr, "%s: could not locate my own executable path\n", argv[0]);
        return EXIT_BAD_OPTION;
    }

    CommandLine line;
    parse_command_line(argc, argv, line);
    open_common_output(argc, argv, line);
    add_default_include_path();
    if (line.verbose)
        show_search_list();
    if (optind >= argc) {
        fprintf(stderr, "%s: no input files specified\n", progname);
        usage_error(argv[0]);
    }

    for (int fnr = optind; fnr < argc; fnr++)
        translate_file(argv[fnr], line);

    if (line.common_out != nullptr && line.common_out != stdout)
        fclose(line.common_out);
    return ret_value;
}
