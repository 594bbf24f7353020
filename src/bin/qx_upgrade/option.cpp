/*
 * The command line and environment, configuration-only directories and the
 * socket directory of each cluster.
 */
#include "qx_upgrade.h"

#include "fe_utils/option_table.h"
#include "port/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <unistd.h>

// Set once by read_environment and used by write_log_headers, so that all the logs of one run
// carry the same time.
static time_t run_start_time;

/* The defaults the help names, known only once the environment is read. */
struct HelpDefaults {
    // These strings own the text that option_table points into, so the object must live as long as
    // the table made from it.
    std::string old_port, new_port, user;
};

// Reads the global settings at the moment of the call. It gives the right defaults once
// read_environment has run and before parsed options have changed the ports or the user.
static HelpDefaults help_defaults()
{
    return {"old cluster port number (default " + std::to_string(old_cluster.port) + ")",
            "new cluster port number (default " + std::to_string(new_cluster.port) + ")",
            "cluster superuser (default \"" + os_info.user_name + "\")"};
}

static void set_port(unsigned short &port, const char *arg, const char *which)
{
    /* A number past a port's range must not wrap around to another server's port. */
    char *end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old error would
    // otherwise make a good number look bad.
    errno = 0;
    long number = strtol(arg, &end, 10);
    // Refuses an argument with no digits, one with trailing text such as "5432x", and one out of
    // range. Without the upper limit, 70000 would be cast to 4464.
    if (errno != 0 || end == arg || *end != '\0' || number < 1 || number > 65535)
        qx_log(QX_FATAL, "invalid %s port number\n", which);
    port = (unsigned short) number;
}

/* The options in getopt's order; --help, -h, -? and -V are answered before parsing, as the first argument only. */
static std::vector<fe_options::Option> option_table(const HelpDefaults &shown)
{
    // The entries keep plain pointers into shown, so the table must not outlive it. The -d and -D
    // handlers set the configuration directory along with the data directory; adjust_data_dir may
    // later replace the data directory alone.
    return {
        {"old-datadir", 'd', "OLDDATADIR", "old cluster data directory",
         [](const char *arg) { old_cluster.data_dir = old_cluster.config_dir = arg; }},
        {"new-datadir", 'D', "NEWDATADIR", "new cluster data directory",
         [](const char *arg) { new_cluster.data_dir = new_cluster.config_dir = arg; }},
        {"old-bindir", 'b', "OLDBINDIR", "old cluster executable directory",
         [](const char *arg) { old_cluster.bin_dir = arg; }},
        {"new-bindir", 'B', "NEWBINDIR", "new cluster executable directory",
         [](const char *arg) { new_cluster.bin_dir = arg; }},
        {"old-options", 'o', "OPTIONS", "old cluster options to pass to the server",
         [](const char *arg) { old_cluster.server_options = arg; }},
        {"new-options", 'O', "OPTIONS", "new cluster options to pass to the server",
         [](const char *arg) { new_cluster.server_options = arg; }},
        {"old-port", 'p', "OLDPORT", shown.old_port.c_str(),
         [](const char *arg) { set_port(old_cluster.port, arg, "old"); }},
        {"new-port", 'P', "NEWPORT", shown.new_port.c_str(),
         [](const char *arg) { set_port(new_cluster.port, arg, "new"); }},
        {"user", 'u', "NAME", shown.user.c_str(),
         [](const char *arg) {
             os_info.user_name = arg;
             /* Every program the tool runs connects as this user too. */
             qx_putenv("QXUSER", arg);
         }},
        {"check", 'c', nullptr, "check clusters only, don't change any data",
         [](const char *) { user_opts.check_only = true; }},
        {"link", 'k', nullptr, "link instead of copying files to new cluster",
         [](const char *) { user_opts.transfer_mode = TRANSFER_MODE_LINK; }},
        {"retain", 'r', nullptr, "retain SQL and log files after success",
         [](const char *) { log_opts.retain = true; }},
        {"verbose", 'v', nullptr, "enable verbose internal logging",
         [](const char *) {
             qx_log(QX_REPORT, "Running in verbose mode\n");
             log_opts.verbose = true;
         }},
        {"version", 'V', nullptr, "display version information, then exit", nullptr},
        {nullptr, '?', nullptr, "show this help, then exit", nullptr},
        {nullptr, 'h', nullptr, "show this help, then exit", nullptr},
        {"help", 0, nullptr, "show this help, then exit", nullptr},
    };
}

/* The ports and the user from the environment, before the command line may set them. */
static uid_t read_environment(const char *argv0)
{
    // Everything set here is a default that the command line can still override, which is why this
    // runs before the options are parsed. The help text shows these values, so it also has to run
    // before help is answered.
    run_start_time = time(nullptr);
    user_opts.transfer_mode = TRANSFER_MODE_COPY;
    os_info.program_name = get_progname(argv0);

    old_cluster.port = getenv("QXPORTOLD") != nullptr ? (unsigned short)atoi(getenv("QXPORTOLD")) : DEF_QXUPORT;
    new_cluster.port = getenv("QXPORTNEW") != nullptr ? (unsigned short)atoi(getenv("QXPORTNEW")) : DEF_QXUPORT;

    // The user ID returned is that of the operating-system account. QXUSER replaces just the name
    // used for connecting, so the root check in parseCommandLine is not affected by it.
    uid_t os_user_effective_id = get_user_info(&os_info.user_name);
    if (getenv("QXUSER") != nullptr)
        os_info.user_name = getenv("QXUSER");
    return os_user_effective_id;
}

// Appends a dated header to each file in output_files, so runs that share a log can be told apart.
// Opening them all here also means that a log which cannot be written stops the run before any
// upgrade work.
static void write_log_headers()
{
    for (const char *const *name = output_files; *name != nullptr; name++) {
        FILE *fp = fopen_priv(*name, "a");
        if (fp == nullptr)
            qx_log(QX_FATAL, "cannot write to log file %s\n", *name);
        // ctime ends its text with a newline, so the format has none after the date.
        fprintf(fp,
                "\n-----------------------------------------------------------------\n"
                "  qx_upgrade run on %s"
                "-----------------------------------------------------------------\n\n",
                ctime(&run_start_time));
        fclose(fp);
    }
}

// Sets up the run in a fixed order: environment, help or version, root check, internal log,
// options, log headers, then the required directories. Later steps rely on earlier ones, so moving
// one can change which message the user sees or where it goes.
void parseCommandLine(int argc, char *argv[])
{
    uid_t os_user_effective_id = read_environment(argv[0]);
    // Help and version are answered before the root check and before any log file is opened, so
    // they work for root and in a directory that cannot be written.
    fe_options::answer_help_or_version(argc, argv, usage, "qx_upgrade (Corvex) 9.2.0", true);

    if (os_user_effective_id == 0)
        qx_log(QX_FATAL, "%s: cannot be run as root\n", os_info.program_name.c_str());
    // The log has to be open before parsing, because both the verbose option and the advice on a
    // bad option report through qx_log.
    if ((log_opts.internal_log = fopen_priv(INTERNAL_LOG_FILE, "a")) == nullptr)
        qx_log(QX_FATAL, "cannot write to log file %s\n", INTERNAL_LOG_FILE);

    opterr = 0; /* a bad option gets the advice alone, through the log */
    // The temporary from help_defaults lives until the end of this whole statement, so the
    // pointers the table holds into it stay valid throughout parsing.
    fe_options::parse_options(argc, argv, option_table(help_defaults()), os_info.program_name.c_str(), [] {
        qx_log(QX_FATAL, "Try \"%s --help\" for more information.\n", os_info.program_name.c_str());
    });

    write_log_headers();
    // Checked after parsing, since the environment variables fill in only what the options left
    // empty. The binary directories have no configuration directory beside them, hence the
    // nullptr.
    check_required_directory(&old_cluster.bin_dir, nullptr, "QXBINOLD", "-b", "old cluster binaries reside");
    check_required_directory(&new_cluster.bin_dir, nullptr, "QXBINNEW", "-B", "new cluster binaries reside");
    check_required_directory(&old_cluster.data_dir, &old_cluster.config_dir, "QXDATAOLD", "-d",
                             "old cluster data resides");
    check_required_directory(&new_cluster.data_dir, &new_cluster.config_dir, "QXDATANEW", "-D",
                             "new cluster data resides");
}

// Takes the option descriptions from the same table the parser uses, so the two cannot drift
// apart. The order shown is that of the list below, not the table's, so a new option has to be
// added to this list as well to appear in the help.
void usage()
{
    using namespace fe_options;
    printf("qx_upgrade upgrades a Corvex cluster to a different major version.\n\n"
           "Usage:\n"
           "  qx_upgrade [OPTION]...\n\n"
           "Options:\n");
    // Kept in a named variable because the table built from it refers to its strings.
    const HelpDefaults shown = help_defaults();
    fputs(help_text(option_table(shown),
                    {show("--old-bindir"), show("--new-bindir"), show("--check"), show("--old-datadir"),
                     show("--new-datadir"), show("--link"), show("--old-options"), show("--new-options"),
                     show("--old-port"), show("--new-port"), show("--retain"), show("--user"), show("--verbose"),
                     show("--version"), show_spellings({"-?", "-h", "--help"})},
                    {32, false})
              .c_str(),
          stdout);
    printf("\n"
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
           "Report bugs to the Corvex developers.\n");
}

// Settles one directory: a value from the command line wins, then the environment variable, and if
// neither gives one the run ends with a message naming both ways to set it. When the variable is
// used, configpath receives the same value, just as the -d and -D handlers do.
void check_required_directory(std::string *dirpath, std::string *configpath, const char *envVarName,
                              const char *cmdLineOption, const char *description)
{
    if (dirpath->empty()) {
        const char *envVar = getenv(envVarName);
        // A variable that is set but empty counts as missing, so it leads to the message rather
        // than to an empty path.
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

// Handles a configuration directory that is separate from the data. Without corvex.conf there is
// nothing to follow up, and with QX_VERSION beside it the directory already holds the data; in
// both cases data_dir stays unchanged. With corvex.conf alone, the server program is asked for its
// data_directory setting. bin_dir must be known by then, and config_dir is kept as given.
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
    // A failure may leave errno untouched, for instance when the program runs but prints nothing.
    // Clearing it first lets the message below fall back to ENOENT instead of showing an unrelated
    // earlier error.
    errno = 0;
    if (!read_program_output(argv, &output) || output.empty())
        qx_log(QX_FATAL, "Could not get data directory using %s: %s\n", command_text(argv).c_str(),
               getErrorText(errno != 0 ? errno : ENOENT).c_str());
    // Keeps the first line without its newline: "/srv/data\n" becomes "/srv/data". If there is no
    // newline, find returns npos and substr takes the whole text.
    output = output.substr(0, output.find('\n'));
    cluster->data_dir = output;
    check_ok();
}

// Decides where the cluster's socket directory is. Versions before 9.1 get none, and
// have_socket_dir tells callers so. Without a live check the current directory is used; with one,
// the server is already running and its choice is read from qxmaster.pid.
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
    // The file is looked up in data_dir, not config_dir, so where the two differ adjust_data_dir
    // must have found the real data directory before this.
    std::string filename = cluster->data_dir + "/qxmaster.pid";
    FILE *fp = fopen(filename.c_str(), "r");
    if (fp == nullptr)
        qx_log(QX_FATAL, "Cannot open file %s: %s\n", filename.c_str(), getErrorText(errno).c_str());
    char line[1024];
    for (int lineno = 1; lineno <= 5; lineno++) {
        // Reaching the end of the file does not set errno, so it is cleared before each read; a
        // file that is too short is then reported as EINVAL rather than with a leftover error.
        errno = 0;
        if (fgets(line, sizeof(line), fp) == nullptr)
            qx_log(QX_FATAL, "Cannot read line %d from %s: %s\n", lineno, filename.c_str(),
                   getErrorText(errno != 0 ? errno : EINVAL).c_str());
        if (lineno == 4)
            sscanf(line, "%hu", &old_cluster.port);
        if (lineno == 5) {
            // fgets keeps the newline, which would otherwise become part of the directory name. If
            // the line has none, strcspn gives the position of the terminator and the assignment
            // changes nothing.
            line[strcspn(line, "\n")] = '\0';
            cluster->socket_dir = line;
            cluster->have_socket_dir = true;
        }
    }
    fclose(fp);
    if (orig_port != DEF_QXUPORT && old_cluster.port != orig_port)
        qx_log(QX_WARNING, "User-supplied old port number %hu corrected to %hu\n", orig_port, old_cluster.port);
}
