/*
 * ecqx, the embedded SQL preprocessor for C: reads the command line, builds
 * the include path and the command-line defines, and translates each input
 * file to its output file in one process.
 */
#include "corvex_fe.h"

#include "port/exec.h"
#include "port/path.h"
#include "preproc_extern.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>
#include <initializer_list>
#include <unistd.h>


static char my_exec_path[MAXQXPATH];

static void help(const char *name)
{
    printf("%s is the Corvex embedded SQL preprocessor for C programs.\n\n", name);
    printf("Usage:\n  %s [OPTION]... FILE...\n\n", name);
    printf("Options:\n");
    printf("  -c             automatically generate C code from embedded SQL code;\n"
           "                 this affects EXEC SQL TYPE\n");
    printf("  -C MODE        set compatibility mode; MODE can be one of\n"
           "                 \"INFORMIX\", \"INFORMIX_SE\"\n");
    printf("  -D SYMBOL      define SYMBOL\n");
    printf("  -h             parse a header file, this option includes option \"-c\"\n");
    printf("  -i             parse system include files as well\n");
    printf("  -I DIRECTORY   search DIRECTORY for include files\n");
    printf("  -o OUTFILE     write result to OUTFILE\n");
    printf("  -r OPTION      specify run-time behavior; OPTION can be:\n"
           "                 \"no_indicator\", \"prepare\", \"questionmarks\"\n");
    printf("  --regression   run in regression testing mode\n");
    printf("  -t             turn on autocommit of transactions\n");
    printf("  --version      output version information, then exit\n");
    printf("  -?, --help     show this help, then exit\n");
    printf("\nIf no output file is specified, the name is formed by adding .c to the\n"
           "input file name, after stripping off .qxc if present.\n");
    printf("\nReport bugs to <%s>.\n", ECQX_BUGREPORT);
}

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

int main(int argc, char *const argv[])
{
    static struct option ecqx_options[] = {
        {"regression", no_argument, nullptr, 'R'},
        {"help", no_argument, nullptr, 'H'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };

    set_qxlocale_qxservice(argv[0], "ecqx-" QX_MAJORVERSION);
    progname = get_progname(argv[0]);
    if (find_my_exec(argv[0], my_exec_path) < 0) {
        fprintf(stderr, "%s: could not locate my own executable path\n", argv[0]);
        return EXIT_BAD_OPTION;
    }

    bool verbose = false;
    bool header_mode = false;
    FILE *common_out = nullptr;
    char *common_out_name = nullptr;
    const char *common_out_arg = nullptr;
    char my_pkg_include[MAXQXPATH];
    char include_path[MAXQXPATH];

    int c;
    while ((c = getopt_long(argc, argv, "vcio:I:tD:dC:r:h?", ecqx_options, nullptr)) != -1) {
        switch (c) {
        case 'V':
            printf("ecqx (Corvex %s) %d.%d.%d\n", QX_VERSION, ECQX_MAJOR_VERSION, ECQX_MINOR_VERSION,
                   ECQX_PATCHLEVEL);
            return 0;
        case 'H':
            help(progname);
            return 0;
        case 'R':
            regression_mode = true;
            break;
        case 'o':
            /* Opened once the operands are known: it must not be one of them. */
            common_out_arg = optarg;
            break;
        case 'I':
            add_include_path(optarg);
            break;
        case 't':
            autocommit = true;
            break;
        case 'v':
            verbose = true;
            break;
        case 'h':
            header_mode = true;
            auto_create_c = true;
            break;
        case 'c':
            auto_create_c = true;
            break;
        case 'i':
            system_includes = true;
            break;
        case 'C':
            if (strncmp(optarg, "INFORMIX", strlen("INFORMIX")) == 0) {
                char pkginclude_path[MAXQXPATH];
                compat = strcmp(optarg, "INFORMIX") == 0 ? COMPAT_INFORMIX : COMPAT_INFORMIX_SE;
                get_pkginclude_path(my_exec_path, pkginclude_path);
                /* The path is cut to the buffer, as every path of the installation is. */
                if (snprintf(my_pkg_include, sizeof(my_pkg_include), "%s/informix/esql", pkginclude_path) < 0)
                    my_pkg_include[0] = '\0';
                add_include_path(my_pkg_include);
            } else
                usage_error(argv[0]);
            break;
        case 'r':
            if (strcmp(optarg, "no_indicator") == 0)
                force_indicator = false;
            else if (strcmp(optarg, "prepare") == 0)
                auto_prepare = true;
            else if (strcmp(optarg, "questionmarks") == 0)
                questionmarks = true;
            else
                usage_error(argv[0]);
            break;
        case 'D':
            add_preprocessor_define(optarg);
            break;
        case 'd':
            fprintf(stderr, "%s: parser debug support (-d) not available\n", progname);
            break;
        case '?':
            /* "-?" asks for help; an unknown option was reported by getopt and is ignored. */
            if (strcmp(argv[optind - 1], "-?") == 0) {
                help(progname);
                return 0;
            }
            break;
        default:
            break;
        }
    }

    if (common_out_arg != nullptr) {
        if (strcmp(common_out_arg, "-") == 0) {
            common_out = stdout;
            common_out_name = mm_strdup("-");
        } else {
            /* Creating the output truncates it, so an input named as the output would be lost unread. */
            struct stat out_st;
            if (stat(common_out_arg, &out_st) == 0) {
                for (int fnr = optind; fnr < argc; fnr++) {
                    if (strcmp(argv[fnr], "-") == 0)
                        continue;
                    char *name = input_file_name(argv[fnr], header_mode);
                    struct stat in_st;
                    bool same = stat(name, &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
                                in_st.st_ino == out_st.st_ino;
                    free(name);
                    if (same) {
                        fprintf(stderr, "%s: output file \"%s\" would overwrite its input file\n", progname,
                                common_out_arg);
                        return EXIT_BAD_OPTION;
                    }
                }
            }
            common_out = fopen(common_out_arg, "w");
            if (common_out == nullptr)
                fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, common_out_arg,
                        strerror(errno));
            else
                common_out_name = mm_strdup(common_out_arg);
        }
    }

    add_include_path((char *) ".");
    add_include_path((char *) "/usr/local/include");
    get_include_path(my_exec_path, include_path);
    add_include_path(include_path);
    add_include_path((char *) "/usr/include");

    if (verbose) {
        fprintf(stderr, "%s, the Corvex embedded C preprocessor, version %d.%d.%d\n", progname,
                ECQX_MAJOR_VERSION, ECQX_MINOR_VERSION, ECQX_PATCHLEVEL);
        fprintf(stderr, "EXEC SQL INCLUDE ... search starts here:\n");
        for (include_path_entry *ip = include_paths; ip != nullptr; ip = ip->next)
            fprintf(stderr, " %s\n", ip->path);
        fprintf(stderr, "end of search list\n");
        return 0;
    }

    if (optind >= argc) {
        fprintf(stderr, "%s: no input files specified\n", progname);
        usage_error(argv[0]);
    }

    for (int fnr = optind; fnr < argc; fnr++) {
        const char *operand = argv[fnr];

        if (strcmp(operand, "-") == 0) {
            input_filename = mm_strdup("stdin");
            base_yyin = stdin;
        } else {
            input_filename = input_file_name(operand, header_mode);
            base_yyin = fopen(input_filename, "r");
        }
        if (base_yyin == nullptr) {
            fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, operand, strerror(errno));
            free(input_filename);
            input_filename = nullptr;
            continue;
        }

        bool own_output = false;
        if (common_out != nullptr) {
            base_yyout = common_out;
            output_filename = common_out_name;
        } else if (base_yyin == stdin) {
            base_yyout = stdout;
            output_filename = mm_strdup("-");
        } else {
            output_filename = mm_strdup(input_filename);
            char *dot = strrchr(output_filename, '.');
            strcpy(dot + 1, header_mode ? "h" : "c");
            /* An input named like its output would be overwritten by its own translation. */
            if (strcmp(output_filename, input_filename) == 0) {
                fprintf(stderr, "%s: output file \"%s\" would overwrite its input file\n", progname,
                        output_filename);
                fclose(base_yyin);
                if (common_out != nullptr && common_out != stdout)
                    fclose(common_out);
                return EXIT_BAD_OPTION;
            }
            base_yyout = fopen(output_filename, "w");
            if (base_yyout == nullptr) {
                fprintf(stderr, "%s: could not open file \"%s\": %s\n", progname, output_filename,
                        strerror(errno));
                free(output_filename);
                output_filename = nullptr;
                fclose(base_yyin);
                free(input_filename);
                input_filename = nullptr;
                continue;
            }
            own_output = true;
        }

        reset_per_file_state();
        write_header(header_mode);
        output_line_number();

        base_yyparse();

        for (cursor *cp = cur; cp != nullptr; cp = cp->next)
            if (!cp->opened)
                mmerror(EXIT_PARSE_ERROR, ET_WARNING, "cursor \"%s\" has been declared but not opened",
                        cp->name);

        if (base_yyin != stdin)
            fclose(base_yyin);
        base_yyin = nullptr;
        if (own_output)
            fclose(base_yyout);
        else
            fflush(base_yyout);

        if (ret_value != 0 && base_yyout != stdout && strcmp(output_filename, "-") != 0 &&
            unlink(output_filename) != 0 && errno != ENOENT)
            fprintf(stderr, "could not remove output file \"%s\"\n", output_filename);
        base_yyout = nullptr;

        if (own_output || output_filename != common_out_name)
            free(output_filename);
        output_filename = nullptr;
        free(input_filename);
        input_filename = nullptr;
    }

    if (common_out != nullptr && common_out != stdout)
        fclose(common_out);
    return ret_value;
}
