/*
 * The command line and environment, configuration-only directories and the
 * socket directory of each cluster.
 */
#include "qx_upgrade.h"

#include "port/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <unistd.h>

static time_t run_start_time;

void parseCommandLine(int argc, char *argv[])
{
    static const struct option long_options[] = {
        {"old-datadir", required_argument, nullptr, 'd'}, {"new-datadir", required_argument, nullptr, 'D'},
        {"old-bindir", required_argument, nullptr, 'b'},  {"new-bindir", required_argument, nullptr, 'B'},
        {"old-options", required_argument, nullptr, 'o'}, {"new-options", required_argument, nullptr, 'O'},
        {"old-port", required_argument, nullptr, 'p'},    {"new-port", required_argument, nullptr, 'P'},
        {"user", required_argument, nullptr, 'u'},        {"check", no_argument, nullptr, 'c'},
        {"link", no_argument, nullptr, 'k'},              {"retain", no_argument, nullptr, 'r'},
        {"verbose", no_argument, nullptr, 'v'},           {nullptr, 0, nullptr, 0}};

    run_start_time = time(nullptr);
    user_opts.transfer_mode = TRANSFER_MODE_COPY;
    os_info.program_name = get_progname(argv[0]);

    old_cluster.port = getenv("QXPORTOLD") != nullptr ? (unsigned short)atoi(getenv("QXPORTOLD")) : DEF_QXUPORT;
    new_cluster.port = getenv("QXPORTNEW") != nullptr ? (unsigned short)atoi(getenv("QXPORTNEW")) : DEF_QXUPORT;

    uid_t os_user_effective_id = get_user_info(&os_info.user_name);
    if (getenv("QXUSER") != nullptr)
        os_info.user_name = getenv("QXUSER");

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "-?") == 0) {
            usage();
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            printf("qx_upgrade (Corvex) 9.2.0\n");
            exit(0);
        }
    }

    if (os_user_effective_id == 0)
        qx_log(QX_FATAL, "%s: cannot be run as root\n", os_info.program_name.c_str());

    if ((log_opts.internal_log = fopen_priv(INTERNAL_LOG_FILE, "a")) == nullptr)
        qx_log(QX_FATAL, "cannot write to log file %s\n", INTERNAL_LOG_FILE);

    int option, optindex = 0;
    opterr = 0;
    while ((option = getopt_long(argc, argv, "d:D:b:B:cko:O:p:P:ru:v", long_options, &optindex)) != -1) {
        switch (option) {
            case 'b': old_cluster.bin_dir = optarg; break;
            case 'B': new_cluster.bin_dir = optarg; break;
            case 'c': user_opts.check_only = true; break;
            case 'd':
                old_cluster.data_dir = optarg;
                old_cluster.config_dir = optarg;
                break;
            case 'D':
                new_cluster.data_dir = optarg;
                new_cluster.config_dir = optarg;
                break;
            case 'k': user_opts.transfer_mode = TRANSFER_MODE_LINK; break;
            case 'o': old_cluster.server_options = optarg; break;
            case 'O': new_cluster.server_options = optarg; break;
            case 'p':
                if ((old_cluster.port = (unsigned short)atoi(optarg)) == 0)
                    qx_log(QX_FATAL, "invalid old port number\n");
                break;
            case 'P':
                if ((new_cluster.port = (unsigned short)atoi(optarg)) == 0)
                    qx_log(QX_FATAL, "invalid new port number\n");
                break;
            case 'r': log_opts.retain = true; break;
            case 'u':
                os_info.user_name = optarg;
                /* Every program the tool runs connects as this user too. */
                qx_putenv("QXUSER", optarg);
                break;
            case 'v':
                qx_log(QX_REPORT, "Running in verbose mode\n");
                log_opts.verbose = true;
                break;
            default:
                qx_log(QX_FATAL, "Try \"%s --help\" for more information.\n", os_info.program_name.c_str());
        }
    }

    for (const char *const *name = output_files; *name != nullptr; name++) {
        FILE *fp = fopen_priv(*name, "a");
        if (fp == nullptr)
            qx_log(QX_FATAL, "cannot write to log file %s\n", *name);
        fprintf(fp,
                "\n-----------------------------------------------------------------\n"
                "  qx_upgrade run on %s"
                "-----------------------------------------------------------------\n\n",
                ctime(&run_start_time));
        fclose(fp);
    }

    check_required_directory(&old_cluster.bin_dir, nullptr, "QXBINOLD", "-b", "old cluster binaries reside");
    check_required_directory(&new_cluster.bin_dir, nullptr, "QXBINNEW", "-B", "new cluster binaries reside");
    check_required_directory(&old_cluster.data_dir, &old_cluster.config_dir, "QXDATAOLD", "-d",
                             "old cluster data resides");
    check_required_directory(&new_cluster.data_dir, &new_cluster.config_dir, "QXDATANEW", "-D",
                             "new cluster data resides");
}

void usage()
{
    printf("qx_upgrade upgrades a Corvex cluster to a different major version.\n\n"
           "Usage:\n"
           "  qx_upgrade [OPTION]...\n\n"
           "Options:\n"
           "  -b, --old-bindir=OLDBINDIR    old cluster executable directory\n"
           "  -B, --new-bindir=NEWBINDIR    new cluster executable directory\n"
           "  -c, --check                   check clusters only, don't change any data\n"
           "  -d, --old-datadir=OLDDATADIR  old cluster data directory\n"
           "  -D, --new-datadir=NEWDATADIR  new cluster data directory\n"
           "  -k, --link                    link instead of copying files to new cluster\n"
           "  -o, --old-options=OPTIONS     old cluster options to pass to the server\n"
           "  -O, --new-options=OPTIONS     new cluster options to pass to the server\n"
           "  -p, --old-port=OLDPORT        old cluster port number (default %d)\n"
           "  -P, --new-port=NEWPORT        new cluster port number (default %d)\n"
           "  -r, --retain                  retain SQL and log files after success\n"
           "  -u, --user=NAME               cluster superuser (default \"%s\")\n"
           "  -v, --verbose                 enable verbose internal logging\n"
           "  -V, --version                 display version information, then exit\n"
           "  -?, -h, --help                show this help, then exit\n"
           "\n"
           "Before running qx_upgrade you must:\n"
           "  create a new database cluster (using the new version of mkcluster)\n"
           "  shutdown the qxmaster servicing the old cluster\n"
           "  shutdown the qxmaster servicing the new cluster\n"
           "\n"
           "When you run qx_upgrade, you must provide the following information:\n"
           "  the data directory for the old cluster  (-d OLDDATADIR)\n"
           "  the data directory for the new cluster  (-D NEWDATADIR)\n"
           "  the \"bin\" directory for the old version (-b OLDBINDIR)\n"
           "  the \"bin\" directory for the new version (-B NEWBINDIR)\n"
           "\n"
           "For example:\n"
           "  qx_upgrade -d oldCluster/data -D newCluster/data -b oldCluster/bin -B newCluster/bin\n"
           "or\n"
           "  $ export QXDATAOLD=oldCluster/data\n"
           "  $ export QXDATANEW=newCluster/data\n"
           "  $ export QXBINOLD=oldCluster/bin\n"
           "  $ export QXBINNEW=newCluster/bin\n"
           "  $ qx_upgrade\n"
           "\n"
           "Report bugs to the Corvex developers.\n",
           old_cluster.port, new_cluster.port, os_info.user_name.c_str());
}

void check_required_directory(std::string *dirpath, std::string *configpath, const char *envVarName,
                              const char *cmdLineOption, const char *description)
{
    if (dirpath->empty()) {
        const char *envVar = getenv(envVarName);
        if (envVar != nullptr && envVar[0] != '\0') {
            *dirpath = envVar;
            if (configpath != nullptr)
                *configpath = envVar;
        } else {
            qx_log(QX_FATAL,
                   "You must identify the directory where the %s.\n"
                   "Please use the %s command-line option or the %s environment variable.\n",
                   description, cmdLineOption, envVarName);
        }
    }
    /* One trailing slash goes; "//" keeps one, so that "/" stays the root. */
    if (dirpath->size() > 0 && dirpath->back() == '/')
        dirpath->pop_back();
}

void adjust_data_dir(UpgradeCluster *cluster)
{
    std::string conf = cluster->config_dir + "/corvex.conf";
    FILE *fp = fopen(conf.c_str(), "r");
    if (fp == nullptr)
        return;
    fclose(fp);
    std::string version = cluster->config_dir + "/QX_VERSION";
    fp = fopen(version.c_str(), "r");
    if (fp != nullptr) {
        fclose(fp);
        return;
    }

    prep_status("Finding the real data directory for the %s cluster", cluster_word(cluster));
    /* The server program of this build is "corvex". */
    std::vector<std::string> argv{cluster->bin_dir + "/corvex", "-D", cluster->config_dir, "-C", "data_directory"};
    std::string output;
    errno = 0;
    if (!read_program_output(argv, &output) || output.empty())
        qx_log(QX_FATAL, "Could not get data directory using %s: %s\n", command_text(argv).c_str(),
               getErrorText(errno != 0 ? errno : ENOENT).c_str());
    output = output.substr(0, output.find('\n'));
    cluster->data_dir = output;
    check_ok();
}

void get_sock_dir(UpgradeCluster *cluster, bool live_check)
{
    if (GET_MAJOR_VERSION(cluster->server_version) < 901) {
        cluster->have_socket_dir = false;
        return;
    }
    if (!live_check) {
        char cwd[1024];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            qx_log(QX_FATAL, "cannot find current directory\n");
        cluster->socket_dir = cwd;
        cluster->have_socket_dir = true;
        return;
    }

    unsigned short orig_port = cluster->port;
    std::string filename = cluster->data_dir + "/qxmaster.pid";
    FILE *fp = fopen(filename.c_str(), "r");
    if (fp == nullptr)
        qx_log(QX_FATAL, "Cannot open file %s: %s\n", filename.c_str(), getErrorText(errno).c_str());
    char line[1024];
    for (int lineno = 1; lineno <= 5; lineno++) {
        errno = 0;
        if (fgets(line, sizeof(line), fp) == nullptr)
            qx_log(QX_FATAL, "Cannot read line %d from %s: %s\n", lineno, filename.c_str(),
                   getErrorText(errno != 0 ? errno : EINVAL).c_str());
        if (lineno == 4)
            sscanf(line, "%hu", &old_cluster.port);
        if (lineno == 5) {
            line[strcspn(line, "\n")] = '\0';
            cluster->socket_dir = line;
            cluster->have_socket_dir = true;
        }
    }
    fclose(fp);
    if (orig_port != DEF_QXUPORT && old_cluster.port != orig_port)
        qx_log(QX_WARNING, "User-supplied old port number %hu corrected to %hu\n", orig_port, old_cluster.port);
}
