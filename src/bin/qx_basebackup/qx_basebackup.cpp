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

static void usage()
{
    printf("%s takes a base backup of a running Corvex server.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]...\n", progname);
    printf("\nOptions controlling the output:\n");
    printf("  -D, --qxdata=DIRECTORY receive base backup into directory\n");
    printf("  -F, --format=p|t       output format (plain, tar)\n");
    printf("  -x, --xlog             include required WAL files in backup (fetch mode)\n");
    printf("  -X, --xlog-method=fetch|stream\n"
           "                         include required WAL files with specified method\n");
    printf("  -z, --gzip             compress tar output\n");
    printf("  -Z, --compress=0-9     compress tar output with given compression level\n");
    printf("\nGeneral options:\n");
    printf("  -c, --checkpoint=fast|spread\n"
           "                         set fast or spread checkpointing\n");
    printf("  -l, --label=LABEL      set backup label\n");
    printf("  -P, --progress         show progress information\n");
    printf("  -v, --verbose          output verbose messages\n");
    printf("  -V, --version          output version information, then exit\n");
    printf("  -?, --help             show this help, then exit\n");
    printf("\nConnection options:\n");
    printf("  -h, --host=HOSTNAME    database server host or socket directory\n");
    printf("  -p, --port=PORT        database server port number\n");
    printf("  -s, --status-interval=INTERVAL\n"
           "                         time between status packets sent to server (in seconds)\n");
    printf("  -U, --username=NAME    connect as specified database user\n");
    printf("  -w, --no-password      never prompt for password\n");
    printf("  -W, --password         force password prompt (should happen automatically)\n");
    printf("\nReport bugs to the Corvex developers.\n");
}

int main(int argc, char **argv)
{
    static struct option long_options[] = {{"help", no_argument, nullptr, '?'},
                                           {"version", no_argument, nullptr, 'V'},
                                           {"qxdata", required_argument, nullptr, 'D'},
                                           {"format", required_argument, nullptr, 'F'},
                                           {"checkpoint", required_argument, nullptr, 'c'},
                                           {"xlog", no_argument, nullptr, 'x'},
                                           {"xlog-method", required_argument, nullptr, 'X'},
                                           {"gzip", no_argument, nullptr, 'z'},
                                           {"compress", required_argument, nullptr, 'Z'},
                                           {"label", required_argument, nullptr, 'l'},
                                           {"host", required_argument, nullptr, 'h'},
                                           {"port", required_argument, nullptr, 'p'},
                                           {"username", required_argument, nullptr, 'U'},
                                           {"no-password", no_argument, nullptr, 'w'},
                                           {"password", no_argument, nullptr, 'W'},
                                           {"status-interval", required_argument, nullptr, 's'},
                                           {"verbose", no_argument, nullptr, 'v'},
                                           {"progress", no_argument, nullptr, 'P'},
                                           {nullptr, 0, nullptr, 0}};

    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_basebackup-9.2");

    help_or_version(argc, argv, usage, "qx_basebackup (Corvex) " QX_VERSION);

    int c;
    int option_index;
    while ((c = getopt_long(argc, argv, "D:F:xX:l:zZ:c:h:p:U:s:wWvP", long_options, &option_index)) != -1) {
        switch (c) {
            case 'D':
                basedir = xstrdup(optarg);
                break;
            case 'F':
                if (strcmp(optarg, "p") == 0 || strcmp(optarg, "plain") == 0) {
                    format = 'p';
                } else if (strcmp(optarg, "t") == 0 || strcmp(optarg, "tar") == 0) {
                    format = 't';
                } else {
                    fprintf(stderr, "%s: invalid output format \"%s\", must be \"plain\" or \"tar\"\n", progname,
                            optarg);
                    exit(1);
                }
                break;
            case 'x':
                if (includewal) {
                    fprintf(stderr, "%s: cannot specify both --xlog and --xlog-method\n", progname);
                    exit(1);
                }
                includewal = true;
                streamwal = false;
                break;
            case 'X':
                if (includewal) {
                    fprintf(stderr, "%s: cannot specify both --xlog and --xlog-method\n", progname);
                    exit(1);
                }
                includewal = true;
                if (strcmp(optarg, "f") == 0 || strcmp(optarg, "fetch") == 0) {
                    streamwal = false;
                } else if (strcmp(optarg, "s") == 0 || strcmp(optarg, "stream") == 0) {
                    streamwal = true;
                } else {
                    fprintf(stderr, "%s: invalid xlog-method option \"%s\", must be \"fetch\" or \"stream\"\n",
                            progname, optarg);
                    exit(1);
                }
                break;
            case 'l':
                label = xstrdup(optarg);
                break;
            case 'z':
                compresslevel = -1; /* the library's default */
                break;
            case 'Z':
                compresslevel = atoi(optarg);
                if (compresslevel <= 0 || compresslevel > 9) {
                    fprintf(stderr, "%s: invalid compression level \"%s\"\n", progname, optarg);
                    exit(1);
                }
                break;
            case 'c':
                if (qx_strcasecmp(optarg, "fast") == 0) {
                    fastcheckpoint = true;
                } else if (qx_strcasecmp(optarg, "spread") == 0) {
                    fastcheckpoint = false;
                } else {
                    fprintf(stderr, "%s: invalid checkpoint argument \"%s\", must be \"fast\" or \"spread\"\n",
                            progname, optarg);
                    exit(1);
                }
                break;
            case 'p':
                dbport = xstrdup(optarg);
                break;
            case 's':
                standby_message_timeout = parse_status_interval(optarg);
                break;
            case 'v':
                verbose++;
                break;
            case 'P':
                showprogress = true;
                break;
            default:
                if (!connection_option(c, optarg))
                    try_help_and_exit();
        }
    }

    check_leftover_arguments_and_directory(argc, argv, basedir);
    if (format == 'p' && compresslevel != 0) {
        fprintf(stderr, "%s: only tar mode backups can be compressed\n", progname);
        try_help_and_exit();
    }
    if (format == 't' && streamwal) {
        fprintf(stderr, "%s: wal streaming can only be used in plain mode\n", progname);
        try_help_and_exit();
    }

    if (format != 't' || strcmp(basedir, "-") != 0)
        verify_dir_is_empty_or_create(basedir);

    BaseBackup();
    return 0;
}
