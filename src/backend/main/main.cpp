/*
 * The server program's entry point: prepares what every mode needs (program
 * name, process-title bookkeeping, locale), answers --help and --version at
 * once, refuses to run as the operating-system superuser, and hands control
 * for good to the entry routine of the mode chosen by the first argument.
 * Memory contexts, reporting and the rest are set up by that routine.
 */
#include "corvex.h"

#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "port.h"
#include "qxmaster/qxmaster.h"
#include "tcop/tcopprot.h"
#include "utils/help_config.h"
#include "utils/qx_locale.h"
#include "utils/ps_status.h"

#include <clocale>
#include <pwd.h>
#include <unistd.h>

static void startup_hacks(const char *progname);
static void help(const char *progname);
static void check_root(const char *progname);
static char *get_current_username(const char *progname);

int main(int argc, char *argv[])
{
    /* An empty argument vector (possible through execve) has no program name to work from. */
    if (argc < 1 || argv[0] == nullptr) {
        fprintf(stderr, "corvex: no program name in the argument list\n");
        return 1;
    }
    progname = get_progname(argv[0]);

    startup_hacks(progname);

    /* The title will be written over the argument area: parse a copy. */
    argv = save_ps_display_args(argc, argv);

    set_qxlocale_qxservice(argv[0], QX_TEXTDOMAIN_DEFAULT);

    /*
     * Collation and character classes come from the environment (the cluster
     * records what it was created with); the rest is fixed to "C" so that
     * numbers, money and times read and print the same everywhere.
     */
    qx_perm_setlocale(LC_COLLATE, "");
    qx_perm_setlocale(LC_CTYPE, "");
    qx_perm_setlocale(LC_MESSAGES, "");
    qx_perm_setlocale(LC_MONETARY, "C");
    qx_perm_setlocale(LC_NUMERIC, "C");
    qx_perm_setlocale(LC_TIME, "C");

    /* LC_ALL would override the categories just set in every child. */
    unsetenv("LC_ALL");

    if (argc <= 1) {
        check_root(progname);
        QxmasterMain(argc, argv);
    }

    /* Only the first argument selects a mode; elsewhere these are ordinary options. */
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
        help(progname);
        exit(0);
    }
    if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
        /* Other programs compare this exact line with their own version. */
        puts("corvex (Corvex) " QX_VERSION);
        exit(0);
    }

    check_root(progname);

    if (strcmp(argv[1], "--boot") == 0)
        AuxiliaryProcessMain(argc, argv);
    if (strcmp(argv[1], "--describe-config") == 0)
        exit(GucInfoMain());
    if (strcmp(argv[1], "--single") == 0)
        CorvexMain(argc, argv, get_current_username(progname));
    QxmasterMain(argc, argv);
}

/* Platform-specific start-up adjustments: none are needed here. */
static void startup_hacks(const char *)
{
}

static void help(const char *progname)
{
    printf("%s is the Corvex server.\n\n", progname);
    printf("Usage:\n  %s [OPTION]...\n\n", progname);
    printf("Options:\n");
    printf("  -B NBUFFERS        number of shared buffers\n");
    printf("  -c NAME=VALUE      set run-time parameter\n");
    printf("  -C NAME            print value of run-time parameter, then exit\n");
    printf("  -d 1-5             debugging level\n");
    printf("  -D DATADIR         database directory\n");
    printf("  -e                 use European date input format (DMY)\n");
    printf("  -F                 turn fsync off\n");
    printf("  -h HOSTNAME        host name or IP address to listen on\n");
    printf("  -i                 enable TCP/IP connections\n");
    printf("  -k DIRECTORY       Unix-domain socket location\n");
    printf("  -l                 enable SSL connections\n");
    printf("  -N MAX-CONNECT     maximum number of allowed connections\n");
    printf("  -o OPTIONS         pass \"OPTIONS\" to each server process (obsolete)\n");
    printf("  -p PORT            port number to listen on\n");
    printf("  -s                 show statistics after each query\n");
    printf("  -S WORK-MEM        set amount of memory for sorts (in kB)\n");
    printf("  -V, --version      output version information, then exit\n");
    printf("  --NAME=VALUE       set run-time parameter\n");
    printf("  --describe-config  describe configuration parameters, then exit\n");
    printf("  -?, --help         show this help, then exit\n");

    printf("\nDeveloper options:\n");
    printf("  -f s|i|n|m|h       forbid use of some plan types\n");
    printf("  -n                 do not reinitialize shared memory after abnormal exit\n");
    printf("  -O                 allow system table structure changes\n");
    printf("  -P                 disable system indexes\n");
    printf("  -t pa|pl|ex        show timings after each query\n");
    printf("  -T                 send SIGSTOP to all backend processes if one dies\n");
    printf("  -W NUM             wait NUM seconds to allow attach from a debugger\n");

    printf("\nOptions for single-user mode:\n");
    printf("  --single           selects single-user mode (must be first argument)\n");
    printf("  DBNAME             database name (defaults to user name)\n");
    printf("  -d 0-5             override debugging level\n");
    printf("  -E                 echo statement before execution\n");
    printf("  -j                 do not use newline as interactive query delimiter\n");
    printf("  -r FILENAME        send stdout and stderr to given file\n");

    printf("\nOptions for bootstrapping mode:\n");
    printf("  --boot             selects bootstrapping mode (must be first argument)\n");
    printf("  DBNAME             database name (mandatory argument in bootstrapping mode)\n");
    printf("  -r FILENAME        send stdout and stderr to given file\n");
    printf("  -x NUM             internal use\n");

    printf("\nPlease read the documentation for the complete list of run-time\n"
           "configuration settings and how to set them on the command line or in\n"
           "the configuration file.\n\n"
           "Report bugs to <bugs@corvex.example>.\n");
}

static void check_root(const char *progname)
{
    if (geteuid() == 0) {
        write_stderr("\"root\" execution of the Corvex server is not permitted.\n"
                     "The server must be started under an unprivileged user ID to prevent\n"
                     "possible system security compromise.  See the documentation for\n"
                     "more information on how to properly start the server.\n");
        exit(1);
    }

    /*
     * With differing identities the server's files could end up owned by
     * one user and written by another.
     */
    if (getuid() != geteuid()) {
        write_stderr("%s: real and effective user IDs must match\n", progname);
        exit(1);
    }
}

static char *get_current_username(const char *progname)
{
    uid_t euid = geteuid();
    errno = 0;
    struct passwd *pw = getpwuid(euid);
    if (pw == nullptr) {
        write_stderr("%s: invalid effective UID: %d\n", progname, (int) euid);
        exit(1);
    }
    char *name = strdup(pw->pw_name);
    if (name == nullptr) {
        write_stderr("%s: out of memory\n", progname);
        exit(1);
    }
    return name;
}
