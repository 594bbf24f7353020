/*
 * Starting and stopping each cluster's server through qx_ctl, so that it
 * listens only on a socket its owner alone can use, and the connections the
 * tool itself opens.
 */
#include "qx_upgrade.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

static bool exit_hook_registered = false;

static void stop_qxmaster_atexit()
{
    stop_qxmaster(true);
}

/*
 * A word of qx_ctl's option text: qx_ctl splits that text itself (no shell
 * ever sees it), keeping double-quoted text whole with \" and \\ escaped.
 */
static std::string ctl_word(const std::string &text)
{
    std::string word = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

void start_qxmaster(UpgradeCluster *cluster)
{
    if (!exit_hook_registered) {
        atexit(stop_qxmaster_atexit);
        exit_hook_registered = true;
    }

    /* No TCP, and a socket only the owner can use. */
    std::string socket_string = " -c listen_addresses='' -c unix_socket_permissions=0700";
    if (cluster->have_socket_dir)
        socket_string += " -c " + ctl_word("unix_socket_directory=" + cluster->socket_dir);

    const char *mode_options = cluster->control.catalog_version >= BINARY_UPGRADE_SERVER_FLAG_CAT_VER
                                   ? "-b"
                                   : "-c autovacuum=off -c autovacuum_freeze_max_age=2000000000";

    std::string server_text = "-p " + std::to_string(cluster->port) + " " + mode_options + " " +
                              cluster->server_options + socket_string;
    std::vector<std::string> argv{cluster->bin_dir + "/qx_ctl", "-w", "-l", SERVER_LOG_FILE, "-D",
                                  cluster->config_dir, "-o", server_text, "start"};
    bool ctl_ok = exec_prog(SERVER_LOG_FILE, false, argv);

    /* Whatever qx_ctl said, the server must take a connection. */
    ZQconn *conn = get_db_conn(cluster, "template1");
    if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK) {
        qx_log(QX_REPORT, "\nconnection to database failed: %s\n", conn != nullptr ? ZQerrorMessage(conn) : "");
        if (conn != nullptr)
            ZQfinish(conn);
        qx_log(QX_FATAL, "could not connect to %s qxmaster started with the command:\n%s\n", cluster_word(cluster),
               command_text(argv).c_str());
    }
    ZQfinish(conn);

    if (!ctl_ok)
        qx_log(QX_FATAL, "qx_ctl failed to start the %s server, or connection failed\n", cluster_word(cluster));

    os_info.running_cluster = cluster;
}

void stop_qxmaster(bool fast)
{
    UpgradeCluster *cluster = os_info.running_cluster;
    if (cluster != &old_cluster && cluster != &new_cluster)
        return;
    /*
     * The fast stop runs from the exit handler: cleared first so that it runs
     * once. A failed normal stop is fatal and leaves the cluster named, so
     * that the handler then tries the fast stop.
     */
    if (fast)
        os_info.running_cluster = nullptr;
    std::vector<std::string> argv{cluster->bin_dir + "/qx_ctl", "-w", "-D", cluster->config_dir, "-o",
                                  cluster->server_options};
    if (fast) {
        argv.push_back("-m");
        argv.push_back("fast");
    }
    argv.push_back("stop");
    exec_prog(SERVER_LOG_FILE, !fast, argv);
    os_info.running_cluster = nullptr;
}

std::string conn_string_value(const std::string &value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

ZQconn *get_db_conn(UpgradeCluster *cluster, const char *db_name)
{
    std::string conninfo = "dbname = " + conn_string_value(db_name) + " user = " + conn_string_value(os_info.user_name);
    if (cluster->have_socket_dir)
        conninfo += " host = " + conn_string_value(cluster->socket_dir);
    conninfo += " port = " + std::to_string(cluster->port);
    return ZQconnectdb(conninfo.c_str());
}

ZQconn *connectToServer(UpgradeCluster *cluster, const char *db_name)
{
    ZQconn *conn = get_db_conn(cluster, db_name);
    if (conn == nullptr || ZQstatus(conn) != CONNECTION_OK) {
        qx_log(QX_REPORT, "connection to database failed: %s\n", conn != nullptr ? ZQerrorMessage(conn) : "");
        if (conn != nullptr)
            ZQfinish(conn);
        printf("Failure, exiting\n");
        exit(1);
    }
    return conn;
}

std::vector<std::string> cluster_conn_opts(UpgradeCluster *cluster)
{
    std::vector<std::string> opts;
    if (cluster->have_socket_dir) {
        opts.push_back("--host");
        opts.push_back(cluster->socket_dir);
    }
    opts.push_back("--port");
    opts.push_back(std::to_string(cluster->port));
    opts.push_back("--username");
    opts.push_back(os_info.user_name);
    return opts;
}

ZQresult *executeQueryOrDie(ZQconn *conn, const char *fmt, ...)
{
    static char command[8192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(command, sizeof(command), fmt, ap);
    va_end(ap);

    qx_log(QX_VERBOSE, "executing: %s\n", command);
    ZQresult *result = ZQexec(conn, command);
    ExecStatusType status = ZQresultStatus(result);
    if (status != ZQRES_COMMAND_OK && status != ZQRES_TUPLES_OK) {
        qx_log(QX_REPORT, "SQL command failed\n%s\n%s\n", command, ZQerrorMessage(conn));
        ZQclear(result);
        ZQfinish(conn);
        printf("Failure, exiting\n");
        exit(1);
    }
    return result;
}

/* Empty, a socket directory or a loopback name or address. */
static bool is_local_server_value(const char *value)
{
    return value[0] == '\0' || value[0] == '/' || strcmp(value, "localhost") == 0 || strcmp(value, "127.0.0.1") == 0 ||
           strcmp(value, "::1") == 0;
}

void check_qxhost_envvar()
{
    ZQconninfoOption *start = ZQconndefaults();
    for (ZQconninfoOption *option = start; option != nullptr && option->keyword != nullptr; option++) {
        if (option->envvar == nullptr ||
            (strcmp(option->envvar, "QXHOST") != 0 && strcmp(option->envvar, "QXHOSTADDR") != 0))
            continue;
        const char *value = getenv(option->envvar);
        if (value != nullptr && !is_local_server_value(value))
            qx_log(QX_FATAL, "libzq environment variable %s has a non-local server value: %s\n", option->envvar, value);
    }
    ZQconninfoFree(start);

    /*
     * A service section (QXSERVICE) can name the host too, and beats the
     * environment: check what the tool's connections would use. A service
     * that cannot be read fails the first connection instead.
     */
    char *errmsg = nullptr;
    ZQconninfoOption *used = ZQconninfoResolve("", &errmsg);
    free(errmsg);
    const char *service = nullptr;
    for (ZQconninfoOption *option = used; option != nullptr && option->keyword != nullptr; option++)
        if (strcmp(option->keyword, "service") == 0)
            service = option->val;
    for (ZQconninfoOption *option = used; option != nullptr && option->keyword != nullptr; option++) {
        if (strcmp(option->keyword, "host") != 0 && strcmp(option->keyword, "hostaddr") != 0)
            continue;
        const char *value = option->val;
        if (value != nullptr && !is_local_server_value(value))
            qx_log(QX_FATAL, "libzq service \"%s\" has a non-local server value for %s: %s\n",
                   service != nullptr ? service : "", option->keyword, value);
    }
    ZQconninfoFree(used);
}
