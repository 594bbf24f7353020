/*
 * Connecting: the option table and its defaults, connection strings, the
 * socket, the start-up message and the authentication answers, and the
 * accessors of a connection's state.
 */
#include "qx_config.h"

#include "libzq-int.h"

#include "libzq/md5.h"
#include "mb/qx_wchar.h"
#include "port/path.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static constexpr const char *DEFAULT_PORT = "5432";
static constexpr const char *DEFAULT_SOCKET_DIR = "/tmp";
static constexpr int32_t PROTOCOL_3_0 = 3 << 16;
/* The start-up code that asks for SSL before anything else. */
static constexpr int32_t NEGOTIATE_SSL_CODE = (1234 << 16) | 5679;

/* Keywords, their environment variables and compiled-in defaults; the order is the table's. */
static const ZQconninfoOption option_table[] = {
    /* A section of the service file whose settings stand in for the keywords not given. */
    {"service", "QXSERVICE", nullptr, nullptr, "Database-Service", "", 20},
    {"user", "QXUSER", nullptr, nullptr, "Database-User", "", 20},
    {"password", "QXPASSWORD", nullptr, nullptr, "Database-Password", "*", 20},
    /* Unset, ~/.qxpass; read only when the server asks for a password and none was given. */
    {"passfile", "QXPASSFILE", nullptr, nullptr, "Database-Password-File", "", 64},
    {"connect_timeout", "QXCONNECT_TIMEOUT", nullptr, nullptr, "Connect-timeout", "", 10},
    {"dbname", "QXDATABASE", nullptr, nullptr, "Database-Name", "", 20},
    {"host", "QXHOST", nullptr, nullptr, "Database-Host", "", 40},
    {"hostaddr", "QXHOSTADDR", nullptr, nullptr, "Database-Host-IP-Address", "", 45},
    {"port", "QXPORT", DEFAULT_PORT, nullptr, "Database-Port", "", 6},
    {"client_encoding", "QXCLIENTENCODING", nullptr, nullptr, "Client-Encoding", "", 10},
    {"options", "QXOPTIONS", "", nullptr, "Backend-Debug-Options", "D", 40},
    {"application_name", "QXAPPNAME", nullptr, nullptr, "Application-Name", "", 64},
    {"fallback_application_name", nullptr, nullptr, nullptr, "Fallback-Application-Name", "", 64},
    {"sslmode", "QXSSLMODE", "prefer", nullptr, "SSL-Mode", "", 12},
    /* A replication connection (served by a WAL sender); for the server's own receiver and replication tools. */
    {"replication", nullptr, nullptr, nullptr, "Replication", "D", 5},
    /* Unset, these are the files of the same names in ~/.qxsql (see zqsecure.cpp). */
    {"sslcert", "QXSSLCERT", nullptr, nullptr, "SSL-Client-Cert", "", 64},
    {"sslkey", "QXSSLKEY", nullptr, nullptr, "SSL-Client-Key", "", 64},
    {"sslrootcert", "QXSSLROOTCERT", nullptr, nullptr, "SSL-Root-Certificate", "", 64},
    {"sslcrl", "QXSSLCRL", nullptr, nullptr, "SSL-Revocation-List", "", 64},
    /* The service part of the server's Kerberos principal, krbsrvname@host. */
    {"krbsrvname", "QXKRBSRVNAME", "corvex", nullptr, "Kerberos-service-name", "", 20},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

static constexpr size_t OPTION_COUNT = sizeof(option_table) / sizeof(option_table[0]) - 1;

/* The connection's field that holds each option. */
static const struct {
    const char *keyword;
    char *zq_conn::*field;
} option_fields[] = {
    {"service", &zq_conn::service},
    {"user", &zq_conn::user},
    {"password", &zq_conn::password},
    {"passfile", &zq_conn::passfile},
    {"connect_timeout", &zq_conn::connect_timeout},
    {"dbname", &zq_conn::dbname},
    {"host", &zq_conn::host},
    {"hostaddr", &zq_conn::hostaddr},
    {"port", &zq_conn::port},
    {"client_encoding", &zq_conn::client_encoding_initial},
    {"options", &zq_conn::options},
    {"application_name", &zq_conn::application_name},
    {"fallback_application_name", &zq_conn::fallback_application_name},
    {"sslmode", &zq_conn::sslmode},
    {"replication", &zq_conn::replication},
    {"sslcert", &zq_conn::sslcert},
    {"sslkey", &zq_conn::sslkey},
    {"sslrootcert", &zq_conn::sslrootcert},
    {"sslcrl", &zq_conn::sslcrl},
    {"krbsrvname", &zq_conn::krbsrvname},
};
static_assert(sizeof(option_fields) / sizeof(option_fields[0]) == OPTION_COUNT, "every option has a field");

static char *dup_or_null(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

static ZQconninfoOption *copy_option_table()
{
    auto options = static_cast<ZQconninfoOption *>(malloc(sizeof(option_table)));
    if (options != nullptr)
        memcpy(options, option_table, sizeof(option_table));
    return options;
}

void ZQconninfoFree(ZQconninfoOption *options)
{
    if (options == nullptr)
        return;
    for (ZQconninfoOption *o = options; o->keyword != nullptr; o++)
        free(o->val);
    free(options);
}

static ZQconninfoOption *find_option(ZQconninfoOption *options, const char *keyword)
{
    for (ZQconninfoOption *o = options; o->keyword != nullptr; o++) {
        if (strcmp(o->keyword, keyword) == 0)
            return o;
    }
    return nullptr;
}

static bool set_option(ZQconninfoOption *options, const char *keyword, const char *value, ZQExpBuffer err)
{
    ZQconninfoOption *o = find_option(options, keyword);
    if (o == nullptr) {
        appendZQExpBuffer(err, "invalid connection option \"%s\"\n", keyword);
        return false;
    }
    char *copy = strdup(value);
    if (copy == nullptr) {
        appendZQExpBufferStr(err, "out of memory\n");
        return false;
    }
    free(o->val);
    o->val = copy;
    return true;
}

/*
 * Parses "key = value ..." into options. A value is a run of non-blank
 * characters or a single-quoted string; backslash escapes the next character
 * in both. Whatever a quoted value holds stays that value: it never becomes
 * another key.
 */
static bool parse_conninfo_into(const char *conninfo, ZQconninfoOption *options, ZQExpBuffer err)
{
    size_t len = strlen(conninfo);
    char *buf = static_cast<char *>(malloc(len + 1));
    if (buf == nullptr) {
        appendZQExpBufferStr(err, "out of memory\n");
        return false;
    }
    memcpy(buf, conninfo, len + 1);
    char *cp = buf;
    bool ok = true;
    while (*cp != '\0') {
        if (isspace(static_cast<unsigned char>(*cp))) {
            cp++;
            continue;
        }
        char *name = cp;
        while (*cp != '\0' && *cp != '=' && !isspace(static_cast<unsigned char>(*cp)))
            cp++;
        char *name_end = cp;
        while (isspace(static_cast<unsigned char>(*cp)))
            cp++;
        if (*cp != '=') {
            *name_end = '\0';
            appendZQExpBuffer(err, "missing \"=\" after \"%s\" in connection info string\n", name);
            ok = false;
            break;
        }
        *name_end = '\0';
        cp++;
        while (isspace(static_cast<unsigned char>(*cp)))
            cp++;
        char *value = cp;
        char *out = cp;
        if (*cp != '\'') {
            while (*cp != '\0' && !isspace(static_cast<unsigned char>(*cp))) {
                if (*cp == '\\' && cp[1] != '\0')
                    cp++;
                *out++ = *cp++;
            }
            if (*cp != '\0')
                cp++;
        } else {
            cp++;
            bool closed = false;
            while (*cp != '\0') {
                if (*cp == '\\' && cp[1] != '\0') {
                    cp++;
                    *out++ = *cp++;
                } else if (*cp == '\'') {
                    cp++;
                    closed = true;
                    break;
                } else {
                    *out++ = *cp++;
                }
            }
            if (!closed) {
                appendZQExpBufferStr(err, "unterminated quoted string in connection info string\n");
                ok = false;
                break;
            }
        }
        char *next = cp;
        *out = '\0';
        if (!set_option(options, name, value, err)) {
            ok = false;
            break;
        }
        cp = next;
    }
    free(buf);
    return ok;
}

/* Fills unset options from the environment and the compiled defaults. */
static bool fill_defaults(ZQconninfoOption *options, ZQExpBuffer err)
{
    for (ZQconninfoOption *o = options; o->keyword != nullptr; o++) {
        if (o->val != nullptr)
            continue;
        const char *v = nullptr;
        if (o->envvar != nullptr) {
            const char *e = getenv(o->envvar);
            if (e != nullptr && *e != '\0')
                v = e;
        }
        /* The older switch: SSL required, unless QXSSLMODE says otherwise. */
        if (v == nullptr && strcmp(o->keyword, "sslmode") == 0) {
            const char *e = getenv("QXREQUIRESSL");
            if (e != nullptr && e[0] == '1')
                v = "require";
        }
        if (v == nullptr)
            v = o->compiled;
        if (v == nullptr && strcmp(o->keyword, "user") == 0) {
            struct passwd *pw = getpwuid(geteuid());
            if (pw != nullptr)
                v = pw->pw_name;
        }
        if (v != nullptr && (o->val = strdup(v)) == nullptr) {
            appendZQExpBufferStr(err, "out of memory\n");
            return false;
        }
    }
    /* The database defaults to the user's name. */
    ZQconninfoOption *db = find_option(options, "dbname");
    ZQconninfoOption *user = find_option(options, "user");
    if (db->val == nullptr && user->val != nullptr && (db->val = strdup(user->val)) == nullptr) {
        appendZQExpBufferStr(err, "out of memory\n");
        return false;
    }
    return true;
}

/* ---------------- the service file ---------------- */

/* Reads one line into *line (NUL-terminated, newline dropped); false at the end of the file. */
static bool read_line(FILE *f, char **line, size_t *cap)
{
    ssize_t n = getline(line, cap, f);
    if (n < 0)
        return false;
    while (n > 0 && ((*line)[n - 1] == '\n' || (*line)[n - 1] == '\r'))
        (*line)[--n] = '\0';
    return true;
}

static char *trim(char *s)
{
    while (isspace(static_cast<unsigned char>(*s)))
        s++;
    char *end = s + strlen(s);
    while (end > s && isspace(static_cast<unsigned char>(end[-1])))
        *--end = '\0';
    return s;
}

/* Where a service lookup stands after one file. */
enum class ServiceLookup {
    NotFound, /* no such file, or no such section in it */
    Found,    /* the section's settings are applied */
    Failed,   /* an error, in err */
};

/*
 * Applies the section [service] of one service file: each keyword=value fills
 * an option that is still unset, so that what the caller gave wins.
 */
static ServiceLookup apply_service_file(const char *path, const char *service, ZQconninfoOption *options,
                                        ZQExpBuffer err)
{
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return ServiceLookup::NotFound;
    ServiceLookup outcome = ServiceLookup::NotFound;
    char *line = nullptr;
    size_t cap = 0;
    bool in_section = false;
    for (int lineno = 1; read_line(f, &line, &cap); lineno++) {
        char *text = trim(line);
        if (*text == '\0' || *text == '#')
            continue;
        if (*text == '[') {
            /* The section ends at the next one: the first section of that name in the file is the one. */
            if (in_section)
                break;
            char *close = strchr(text, ']');
            if (close != nullptr && close[1] == '\0') {
                *close = '\0';
                if (strcmp(text + 1, service) == 0) {
                    in_section = true;
                    outcome = ServiceLookup::Found;
                }
            }
            continue;
        }
        if (!in_section)
            continue;
        char *eq = strchr(text, '=');
        if (eq == nullptr) {
            appendZQExpBuffer(err, "service file \"%s\", line %d: syntax error\n", path, lineno);
            outcome = ServiceLookup::Failed;
            break;
        }
        *eq = '\0';
        char *key = trim(text);
        char *value = trim(eq + 1);
        if (strcmp(key, "service") == 0) {
            appendZQExpBuffer(err, "service file \"%s\", line %d: a service cannot name another service\n", path,
                              lineno);
            outcome = ServiceLookup::Failed;
            break;
        }
        ZQconninfoOption *o = find_option(options, key);
        if (o == nullptr) {
            appendZQExpBuffer(err, "service file \"%s\", line %d: unknown keyword \"%s\"\n", path, lineno, key);
            outcome = ServiceLookup::Failed;
            break;
        }
        if (o->val == nullptr && (o->val = strdup(value)) == nullptr) {
            appendZQExpBufferStr(err, "out of memory\n");
            outcome = ServiceLookup::Failed;
            break;
        }
    }
    if (line != nullptr)
        explicit_bzero(line, cap); /* a section may hold a password */
    free(line);
    fclose(f);
    return outcome;
}

/*
 * The service named by the keyword or QXSERVICE fills what the caller left
 * unset: from the user's file (QXSERVICEFILE, else ~/.qx_service.conf) when
 * it has the section, else from qx_service.conf in the configuration
 * directory. false with the reason in err.
 */
static bool apply_service(ZQconninfoOption *options, ZQExpBuffer err)
{
    ZQconninfoOption *svc = find_option(options, "service");
    const char *service = svc->val;
    if (service == nullptr || *service == '\0') {
        service = getenv("QXSERVICE");
        if (service == nullptr || *service == '\0')
            return true;
    }
    std::string user_file;
    const char *env_file = getenv("QXSERVICEFILE");
    if (env_file != nullptr && *env_file != '\0') {
        user_file = env_file;
    } else {
        char home[MAXQXPATH];
        if (get_home_path(home))
            user_file = std::string(home) + "/.qx_service.conf";
    }
    ServiceLookup found = ServiceLookup::NotFound;
    if (!user_file.empty())
        found = apply_service_file(user_file.c_str(), service, options, err);
    if (found == ServiceLookup::NotFound) {
        const char *sysconf = getenv("QXSYSCONFDIR");
        std::string system_file = std::string(sysconf != nullptr && *sysconf != '\0' ? sysconf : SYSCONFDIR) +
                                  "/qx_service.conf";
        found = apply_service_file(system_file.c_str(), service, options, err);
    }
    if (found == ServiceLookup::NotFound)
        appendZQExpBuffer(err, "service \"%s\" is not defined\n", service);
    return found == ServiceLookup::Found;
}

ZQconninfoOption *ZQconndefaults()
{
    ZQconninfoOption *options = copy_option_table();
    if (options == nullptr)
        return nullptr;
    ZQExpBufferData err;
    initZQExpBuffer(&err);
    bool ok = fill_defaults(options, &err);
    termZQExpBuffer(&err);
    if (!ok) {
        ZQconninfoFree(options);
        return nullptr;
    }
    return options;
}

ZQconninfoOption *ZQconninfoParse(const char *conninfo, char **errmsg)
{
    if (errmsg != nullptr)
        *errmsg = nullptr;
    ZQconninfoOption *options = copy_option_table();
    ZQExpBufferData err;
    initZQExpBuffer(&err);
    if (options == nullptr || !parse_conninfo_into(conninfo, options, &err)) {
        if (errmsg != nullptr)
            *errmsg = strdup(options == nullptr ? "out of memory\n" : err.data);
        termZQExpBuffer(&err);
        ZQconninfoFree(options);
        return nullptr;
    }
    termZQExpBuffer(&err);
    return options;
}

ZQconninfoOption *ZQconninfoResolve(const char *conninfo, char **errmsg)
{
    if (errmsg != nullptr)
        *errmsg = nullptr;
    ZQconninfoOption *options = copy_option_table();
    ZQExpBufferData err;
    initZQExpBuffer(&err);
    /* What connect_with_options would adopt, short of connecting. */
    if (options == nullptr || !parse_conninfo_into(conninfo, options, &err) || !apply_service(options, &err) ||
        !fill_defaults(options, &err)) {
        if (errmsg != nullptr)
            *errmsg = strdup(options == nullptr ? "out of memory\n" : err.data);
        termZQExpBuffer(&err);
        ZQconninfoFree(options);
        return nullptr;
    }
    termZQExpBuffer(&err);
    return options;
}

/* ---------------- the connection object ---------------- */

static ZQconn *make_empty_conn()
{
    auto conn = static_cast<ZQconn *>(calloc(1, sizeof(ZQconn)));
    if (conn == nullptr)
        return nullptr;
    conn->status = CONNECTION_BAD;
    conn->asyncStatus = ZQASYNC_IDLE;
    conn->xactStatus = ZQTRANS_IDLE;
    conn->sock = -1;
    conn->verbosity = ZQERRORS_DEFAULT;
    initZQExpBuffer(&conn->errorMessage);
    if (ZQExpBufferBroken(&conn->errorMessage)) {
        free(conn);
        return nullptr;
    }
    return conn;
}

ZQconn *zq_conn_for_socket(int sock)
{
    ZQconn *conn = make_empty_conn();
    if (conn == nullptr)
        return nullptr;
    conn->sock = sock;
    conn->status = CONNECTION_OK;
    conn->asyncStatus = ZQASYNC_BUSY;
    return conn;
}

/* Copies the options into the connection's fields. */
static bool adopt_options(ZQconn *conn, ZQconninfoOption *options)
{
    for (const auto &m : option_fields) {
        ZQconninfoOption *o = find_option(options, m.keyword);
        char *&field = conn->*m.field;
        free(field);
        field = dup_or_null(o->val);
        if (o->val != nullptr && field == nullptr)
            return false;
    }
    return true;
}

ZQconninfoOption *ZQconninfo(ZQconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    ZQconninfoOption *options = copy_option_table();
    if (options == nullptr)
        return nullptr;
    for (const auto &m : option_fields) {
        const char *value = conn->*m.field;
        if (value == nullptr)
            continue;
        ZQconninfoOption *o = find_option(options, m.keyword);
        if ((o->val = strdup(value)) == nullptr) {
            ZQconninfoFree(options);
            return nullptr;
        }
    }
    return options;
}

/* Clears what a previous connection attempt left, keeping the options. */
static void drop_connection_state(ZQconn *conn)
{
    zq_close_socket(conn);
    while (conn->params != nullptr) {
        ZQParam *next = conn->params->next;
        free(conn->params);
        conn->params = next;
    }
    zq_clear_result_queue(conn);
    while (conn->notify_head != nullptr) {
        ZQnotify *next = conn->notify_head->next;
        free(conn->notify_head);
        conn->notify_head = next;
    }
    conn->notify_tail = nullptr;
    ZQclear(conn->result);
    conn->result = nullptr;
    conn->singleRowMode = false;
    zq_remember_query(conn, nullptr);
    conn->inStart = conn->inEnd = 0;
    conn->outCount = 0;
    conn->asyncStatus = ZQASYNC_IDLE;
    conn->xactStatus = ZQTRANS_IDLE;
    conn->auth_pending = false;
    zq_gss_release(conn);
    conn->password_needed = false;
    conn->password_used = false;
    conn->sversion = 0;
    conn->std_strings = false;
    conn->client_encoding = 0;
    conn->be_pid = conn->be_key = 0;
    ZQclear(conn->fatal_result);
    conn->fatal_result = nullptr;
}

static bool is_unix_socket_host(const char *host)
{
    return host == nullptr || *host == '\0' || *host == '/';
}

/* Milliseconds left before the connect deadline (at least 1), 0 when it passed, -1 when there is none. */
static int remaining_ms(const ZQconn *conn)
{
    if (conn->connect_deadline == 0)
        return -1;
    int64_t left = conn->connect_deadline - zq_monotonic_ms();
    return left <= 0 ? 0 : int(left > INT32_MAX ? INT32_MAX : left);
}

/* Opens the socket to the server; false with the reason in errorMessage. */
static bool open_socket(ZQconn *conn)
{
    const char *port = conn->port != nullptr && *conn->port != '\0' ? conn->port : DEFAULT_PORT;
    char *end;
    long portnum = strtol(port, &end, 10);
    if (*end != '\0' || portnum < 1 || portnum > 65535) {
        appendZQExpBuffer(&conn->errorMessage, "invalid port number: \"%s\"\n", port);
        return false;
    }
    conn->attempted = true;

    if (conn->hostaddr == nullptr && is_unix_socket_host(conn->host)) {
        const char *dir = conn->host != nullptr && *conn->host != '\0' ? conn->host : DEFAULT_SOCKET_DIR;
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        int n = snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/.s.QXSQL.%ld", dir, portnum);
        if (n < 0 || size_t(n) >= sizeof(addr.sun_path)) {
            appendZQExpBuffer(&conn->errorMessage, "Unix-domain socket path \"%s/.s.QXSQL.%ld\" is too long\n", dir,
                              portnum);
            return false;
        }
        int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            appendZQExpBuffer(&conn->errorMessage, "could not create socket: %s\n", strerror(errno));
            return false;
        }
        /* A server whose queue of connections is full holds a local connect until the deadline, no longer. */
        int left = remaining_ms(conn);
        if (left == 0) {
            appendZQExpBufferStr(&conn->errorMessage, "timeout expired\n");
            close(sock);
            return false;
        }
        if (left > 0) {
            timeval tv = {left / 1000, (left % 1000) * 1000};
            setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        }
        int rc = connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        if (left > 0) {
            int saved = errno;
            timeval none = {0, 0};
            setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
            errno = saved;
            if (rc < 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
                appendZQExpBufferStr(&conn->errorMessage, "timeout expired\n");
                close(sock);
                return false;
            }
        }
        if (rc < 0) {
            appendZQExpBuffer(&conn->errorMessage,
                              "could not connect to server: %s\n"
                              "\tIs the server running locally and accepting\n"
                              "\tconnections on Unix domain socket \"%s\"?\n",
                              strerror(errno), addr.sun_path);
            close(sock);
            return false;
        }
        conn->sock = sock;
        memcpy(&conn->raddr, &addr, sizeof(addr));
        conn->raddr_len = sizeof(addr);
        return true;
    }

    const char *node = conn->hostaddr != nullptr && *conn->hostaddr != '\0' ? conn->hostaddr : conn->host;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (conn->hostaddr != nullptr && *conn->hostaddr != '\0')
        hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    int rc = getaddrinfo(node, port, &hints, &list);
    if (rc != 0) {
        appendZQExpBuffer(&conn->errorMessage, "could not translate host name \"%s\" to address: %s\n", node,
                          gai_strerror(rc));
        return false;
    }
    int last_errno = 0;
    for (addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
        /* One deadline for every address: the ones not reached when it passes are not tried. */
        int timeout_ms = remaining_ms(conn);
        if (timeout_ms == 0) {
            last_errno = ETIMEDOUT;
            break;
        }
        int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (sock < 0) {
            last_errno = errno;
            continue;
        }
        int r = connect(sock, ai->ai_addr, ai->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            pollfd p = {sock, POLLOUT, 0};
            int pr;
            do {
                pr = poll(&p, 1, timeout_ms);
            } while (pr < 0 && errno == EINTR);
            if (pr == 0) {
                errno = ETIMEDOUT;
                r = -1;
            } else {
                int soerr = 0;
                socklen_t sl = sizeof(soerr);
                getsockopt(sock, SOL_SOCKET, SO_ERROR, &soerr, &sl);
                errno = soerr;
                r = soerr == 0 ? 0 : -1;
            }
        }
        if (r < 0) {
            last_errno = errno;
            close(sock);
            continue;
        }
        int flags = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &flags, sizeof(flags));
        setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &flags, sizeof(flags));
        /* Blocking from here on: the library waits in poll where it must. */
        int fl = fcntl(sock, F_GETFL);
        fcntl(sock, F_SETFL, fl & ~O_NONBLOCK);
        conn->sock = sock;
        memcpy(&conn->raddr, ai->ai_addr, ai->ai_addrlen);
        conn->raddr_len = ai->ai_addrlen;
        freeaddrinfo(list);
        return true;
    }
    freeaddrinfo(list);
    appendZQExpBuffer(&conn->errorMessage,
                      "could not connect to server: %s\n"
                      "\tIs the server running on host \"%s\" and accepting\n"
                      "\tTCP/IP connections on port %s?\n",
                      strerror(last_errno), node != nullptr ? node : "localhost", port);
    return false;
}

static void add_startup_option(ZQconn *conn, const char *name, const char *value)
{
    if (value != nullptr && *value != '\0') {
        zq_out_string(conn, name);
        zq_out_string(conn, value);
    }
}

static bool send_startup(ZQconn *conn)
{
    zq_out_begin(conn, '\0');
    zq_out_int32(conn, PROTOCOL_3_0);
    add_startup_option(conn, "user", conn->user);
    add_startup_option(conn, "database", conn->dbname);
    add_startup_option(conn, "options", conn->options);
    add_startup_option(conn, "replication", conn->replication);
    const char *app = conn->application_name != nullptr && *conn->application_name != '\0'
                          ? conn->application_name
                          : conn->fallback_application_name;
    add_startup_option(conn, "application_name", app);
    const char *encoding = conn->client_encoding_initial;
    if (encoding != nullptr && strcmp(encoding, "auto") == 0) {
        /* The client's own locale, which the server cannot know; one it does not recognise is plain ASCII. */
        EncodingId id = qx_get_encoding_from_locale(nullptr, false);
        encoding = qx_encoding_to_char(id >= 0 ? id : QX_SQL_ASCII);
    }
    add_startup_option(conn, "client_encoding", encoding);
    /* Session settings taken from the environment, as the server's own start-up options. */
    static const struct {
        const char *envname;
        const char *setting;
    } environment_settings[] = {{"QXDATESTYLE", "datestyle"}, {"QXTZ", "timezone"}};
    for (const auto &e : environment_settings)
        add_startup_option(conn, e.setting, getenv(e.envname));
    zq_out_bytes(conn, "", 1);
    return zq_out_end(conn) && zq_flush(conn);
}

/* ---------------- the password file ---------------- */

/*
 * Cuts the next field of a password-file line at an unescaped colon,
 * undoing the \: and \\ escapes in place; *wildcard is set when the field is
 * a bare "*". Returns the field, and *rest the text after the colon (null when
 * the line ended).
 */
static char *next_passfile_field(char *text, char **rest, bool *wildcard)
{
    *wildcard = text[0] == '*' && (text[1] == ':' || text[1] == '\0');
    char *out = text;
    char *in = text;
    while (*in != '\0' && *in != ':') {
        if (*in == '\\' && in[1] != '\0')
            in++;
        *out++ = *in++;
    }
    *rest = *in == ':' ? in + 1 : nullptr;
    *out = '\0';
    return text;
}

/*
 * The password of the first line of the password file that matches the
 * connection (host:port:database:user:password, "*" matching anything,
 * "localhost" a Unix-socket connection), malloc'd; null when there is none.
 * A file that group or others may read is ignored, with a warning.
 */
static char *password_from_file(const ZQconn *conn)
{
    std::string path;
    if (conn->passfile != nullptr && *conn->passfile != '\0') {
        path = conn->passfile;
    } else {
        char home[MAXQXPATH];
        if (!get_home_path(home))
            return nullptr;
        path = std::string(home) + "/.qxpass";
    }
    /* Not blocking on a FIFO; what is not a regular file is no password file. */
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        fprintf(stderr, "password file \"%s\" is readable by group or others and is ignored; make it 0600\n",
                path.c_str());
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    bool local = conn->hostaddr == nullptr && is_unix_socket_host(conn->host);
    const char *host = local ? "localhost"
                             : (conn->host != nullptr && *conn->host != '\0' ? conn->host : conn->hostaddr);
    const char *wanted[4] = {host, conn->port != nullptr && *conn->port != '\0' ? conn->port : DEFAULT_PORT,
                             conn->dbname != nullptr ? conn->dbname : "", conn->user != nullptr ? conn->user : ""};
    char *found = nullptr;
    char *line = nullptr;
    size_t cap = 0;
    while (found == nullptr && read_line(f, &line, &cap)) {
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char *rest = line;
        bool matches = true;
        for (const char *want : wanted) {
            bool wildcard;
            char *field = next_passfile_field(rest, &rest, &wildcard);
            if (rest == nullptr || (!wildcard && strcmp(field, want) != 0)) {
                matches = false;
                break;
            }
        }
        if (!matches)
            continue;
        /* The password is the rest of the line (colons and all), with its escapes undone. */
        char *out = rest;
        for (char *in = rest; *in != '\0'; in++) {
            if (*in == '\\' && in[1] != '\0')
                in++;
            *out++ = *in;
        }
        *out = '\0';
        found = strdup(rest);
    }
    if (line != nullptr)
        explicit_bzero(line, cap);
    free(line);
    fclose(f);
    return found;
}

/* Answers one authentication request; false with the reason in errorMessage. */
static bool answer_auth(ZQconn *conn)
{
    conn->auth_pending = false;
    switch (conn->auth_code) {
        case 0:
            return true;
        case 3:
        case 5: {
            const char *password = conn->password;
            /* Only now, when the server asks: a login that needs none never reads the file. */
            char *from_file = nullptr;
            if (password == nullptr || *password == '\0')
                password = from_file = password_from_file(conn);
            if (password == nullptr || *password == '\0') {
                free(from_file);
                conn->password_needed = true;
                appendZQExpBufferStr(&conn->errorMessage, "fe_sendauth: no password supplied\n");
                return false;
            }
            char crypt[36];
            const char *answer = password;
            bool ok = true;
            if (conn->auth_code == 5) {
                /* md5(md5(password + user) + salt), as the server's stored form is checked. */
                char stored[36];
                const char *user = conn->user != nullptr ? conn->user : "";
                ok = qx_md5_encrypt(password, user, strlen(user), stored) &&
                     qx_md5_encrypt(stored + 3, conn->auth_salt, 4, crypt);
                explicit_bzero(stored, sizeof(stored));
                answer = crypt;
            }
            if (ok) {
                zq_out_begin(conn, 'p');
                zq_out_string(conn, answer);
            }
            explicit_bzero(crypt, sizeof(crypt));
            if (from_file != nullptr) {
                explicit_bzero(from_file, strlen(from_file));
                free(from_file);
            }
            if (!ok) {
                appendZQExpBufferStr(&conn->errorMessage, "out of memory\n");
                return false;
            }
            conn->password_used = true;
            return zq_out_end(conn) && zq_flush(conn);
        }
#ifdef USE_GSSAPI
        case 7:
        case 8:
            return zq_gss_continue(conn);
#endif
        default:
            appendZQExpBuffer(&conn->errorMessage, "authentication method %d not supported\n", int(conn->auth_code));
            return false;
    }
}

/* How one connection attempt ended. */
enum class Attempt {
    Connected,
    Refused, /* the server refused the login before any password was sent: the other transport may fare better */
    Failed,  /* anything else: trying again would not help */
};

/*
 * Asks for SSL on the new socket and, when the server agrees, makes the
 * session. *plain is set when the server declined and the mode lets the
 * connection go on without SSL on the same socket.
 */
static Attempt negotiate_ssl(ZQconn *conn, ZQSslMode mode, bool *plain)
{
    *plain = false;
    /* The client's own files are checked before anything is sent. */
    if (!zq_ssl_prepare(conn, mode))
        return Attempt::Failed;
    zq_out_begin(conn, '\0');
    zq_out_int32(conn, NEGOTIATE_SSL_CODE);
    if (!zq_out_end(conn))
        return Attempt::Failed;
    /* The request itself goes out in plain: the session starts after the answer. */
    ssl_st *ssl = conn->ssl;
    conn->ssl = nullptr;
    bool sent = zq_flush(conn);
    conn->ssl = ssl;
    if (!sent)
        return Attempt::Failed;
    /* Exactly one byte: whatever follows belongs to the handshake, never to the plain stream. */
    char answer;
    ssize_t n;
    if (conn->connect_deadline != 0 && !zq_wait_or_fail(conn, false))
        return Attempt::Failed;
    do {
        n = recv(conn->sock, &answer, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n == 0)
            zq_conn_fail(conn, "server closed the connection during SSL negotiation\n");
        else
            zq_conn_fail(conn, "could not receive the answer to the SSL request: %s\n", strerror(errno));
        return Attempt::Failed;
    }
    conn->server_answered = true;
    if (answer == 'S') {
        if (zq_ssl_handshake(conn, mode))
            return Attempt::Connected;
        zq_close_socket(conn);
        /* Out of time: a plain try would start already late. */
        if (remaining_ms(conn) == 0)
            return Attempt::Failed;
        /* A server that offers SSL but fails the handshake may still take a plain connection in prefer mode. */
        return Attempt::Refused;
    }
    zq_ssl_close(conn);
    if (answer != 'N') {
        zq_conn_fail(conn, "received invalid response to SSL negotiation: %c\n", answer);
        return Attempt::Failed;
    }
    if (mode >= ZQSslMode::Require) {
        /* Nothing more goes over this socket: it would be in clear text. */
        zq_conn_fail(conn, "server does not support SSL, but SSL was required\n");
        return Attempt::Failed;
    }
    *plain = true;
    return Attempt::Connected;
}

/* One connection: socket, SSL as asked, start-up to ReadyForQuery. */
static Attempt attempt_connection(ZQconn *conn, ZQSslMode mode, bool use_ssl)
{
    drop_connection_state(conn);
    /* A first attempt's message stays in front of this one's. */
    size_t earlier_errors = conn->errorMessage.len;
    conn->status = CONNECTION_BAD;
    conn->ready_seen = false;
    conn->last_sqlstate[0] = '\0';
    if (!open_socket(conn))
        return Attempt::Failed;
    if (use_ssl) {
        bool plain;
        Attempt a = negotiate_ssl(conn, mode, &plain);
        if (a != Attempt::Connected)
            return a;
    }
    if (!send_startup(conn))
        return Attempt::Failed;
    for (;;) {
        if (!zq_parse_input(conn))
            return Attempt::Failed;
        if (conn->errorMessage.len > earlier_errors) {
            /* The server refused: its message stands and the connection is over. */
            zq_close_socket(conn);
            return conn->password_used ? Attempt::Failed : Attempt::Refused;
        }
        if (conn->auth_pending) {
            if (!answer_auth(conn)) {
                zq_close_socket(conn);
                return Attempt::Failed;
            }
            continue;
        }
        if (conn->ready_seen) {
            conn->status = CONNECTION_OK;
            return Attempt::Connected;
        }
        if (zq_read_data(conn, true) < 0)
            return Attempt::Failed;
    }
}

static bool parse_sslmode(const char *value, ZQSslMode *mode)
{
    static const struct {
        const char *name;
        ZQSslMode mode;
    } modes[] = {{"disable", ZQSslMode::Disable},   {"allow", ZQSslMode::Allow},
                 {"prefer", ZQSslMode::Prefer},     {"require", ZQSslMode::Require},
                 {"verify-ca", ZQSslMode::VerifyCa}, {"verify-full", ZQSslMode::VerifyFull}};
    for (const auto &m : modes) {
        if (strcmp(value, m.name) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

/*
 * Runs the start-up exchange to ReadyForQuery; sets the status either way.
 * allow tries plain first and SSL when the server refused that; prefer the
 * other way round. A server's local socket never offers SSL, so prefer and
 * allow do not ask there; require and above ask everywhere and go no
 * further without it.
 */
static void connect_and_start(ZQconn *conn)
{
    resetZQExpBuffer(&conn->errorMessage);
    conn->status = CONNECTION_BAD;
    conn->attempted = false;
    conn->server_answered = false;
    ZQSslMode mode = ZQSslMode::Prefer;
    if (conn->sslmode != nullptr && !parse_sslmode(conn->sslmode, &mode)) {
        drop_connection_state(conn);
        appendZQExpBuffer(&conn->errorMessage, "invalid sslmode value: \"%s\"\n", conn->sslmode);
        return;
    }
    conn->connect_deadline = 0;
    if (conn->connect_timeout != nullptr && *conn->connect_timeout != '\0') {
        char *end;
        errno = 0;
        long t = strtol(conn->connect_timeout, &end, 10);
        if (*end != '\0' || errno != 0 || t < 0 || t > 2147483) {
            drop_connection_state(conn);
            appendZQExpBuffer(&conn->errorMessage, "invalid connect_timeout value: \"%s\"\n", conn->connect_timeout);
            return;
        }
        /* Less than two seconds is too short to be meant; the deadline covers every address and both tries. */
        if (t > 0)
            conn->connect_deadline = zq_monotonic_ms() + int64_t(t < 2 ? 2 : t) * 1000;
    }
    bool local = conn->hostaddr == nullptr && is_unix_socket_host(conn->host);
    switch (mode) {
        case ZQSslMode::Disable:
            attempt_connection(conn, mode, false);
            break;
        case ZQSslMode::Allow:
            if (attempt_connection(conn, mode, false) == Attempt::Refused && !local)
                attempt_connection(conn, mode, true);
            break;
        case ZQSslMode::Prefer:
            if (local)
                attempt_connection(conn, mode, false);
            else if (attempt_connection(conn, mode, true) == Attempt::Refused)
                attempt_connection(conn, mode, false);
            break;
        default:
            attempt_connection(conn, mode, true);
            break;
    }
    /* Commands on the connection wait as long as they take. */
    conn->connect_deadline = 0;
    /* A connection made on the second try carries no error of the first. */
    if (conn->status == CONNECTION_OK)
        resetZQExpBuffer(&conn->errorMessage);
}

static ZQconn *connect_with_options(ZQconninfoOption *options)
{
    ZQconn *conn = make_empty_conn();
    if (conn == nullptr) {
        ZQconninfoFree(options);
        return nullptr;
    }
    if (!apply_service(options, &conn->errorMessage) || !fill_defaults(options, &conn->errorMessage) ||
        !adopt_options(conn, options)) {
        ZQconninfoFree(options);
        conn->status = CONNECTION_BAD;
        return conn;
    }
    ZQconninfoFree(options);
    connect_and_start(conn);
    return conn;
}

/* Builds the options of a keyword/value array call; null with the reason in err. */
static ZQconninfoOption *options_from_params(const char *const *keywords, const char *const *values, int expand,
                                             ZQExpBuffer err)
{
    ZQconninfoOption *options = copy_option_table();
    if (options == nullptr) {
        appendZQExpBufferStr(err, "out of memory\n");
        return nullptr;
    }
    for (int i = 0; keywords != nullptr && keywords[i] != nullptr; i++) {
        const char *value = values[i];
        if (value == nullptr || *value == '\0')
            continue;
        if (expand && strcmp(keywords[i], "dbname") == 0 && strchr(value, '=') != nullptr) {
            /* A connection string in the database name: its settings apply here. */
            expand = 0;
            if (!parse_conninfo_into(value, options, err)) {
                ZQconninfoFree(options);
                return nullptr;
            }
            continue;
        }
        if (!set_option(options, keywords[i], value, err)) {
            ZQconninfoFree(options);
            return nullptr;
        }
    }
    return options;
}

static ZQconn *failed_conn(const char *message)
{
    ZQconn *conn = make_empty_conn();
    if (conn != nullptr)
        appendZQExpBufferStr(&conn->errorMessage, message);
    return conn;
}

ZQconn *ZQconnectdbParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    ZQExpBufferData err;
    initZQExpBuffer(&err);
    ZQconninfoOption *options = options_from_params(keywords, values, expand_dbname, &err);
    if (options == nullptr) {
        ZQconn *conn = failed_conn(err.data);
        termZQExpBuffer(&err);
        return conn;
    }
    termZQExpBuffer(&err);
    return connect_with_options(options);
}

ZQconn *ZQconnectdb(const char *conninfo)
{
    ZQconninfoOption *options = copy_option_table();
    if (options == nullptr)
        return nullptr;
    ZQExpBufferData err;
    initZQExpBuffer(&err);
    if (!parse_conninfo_into(conninfo != nullptr ? conninfo : "", options, &err)) {
        ZQconninfoFree(options);
        ZQconn *conn = failed_conn(err.data);
        termZQExpBuffer(&err);
        return conn;
    }
    termZQExpBuffer(&err);
    return connect_with_options(options);
}

ZQconn *ZQsetdbLogin(const char *host, const char *port, const char *options, const char *, const char *dbname,
                     const char *login, const char *pwd)
{
    const char *keywords[] = {"host", "port", "options", "dbname", "user", "password", nullptr};
    const char *values[] = {host, port, options, dbname, login, pwd, nullptr};
    return ZQconnectdbParams(keywords, values, 1);
}

/* Says goodbye, so the server does not log an unexpected end of input. */
static void send_terminate(ZQconn *conn)
{
    if (conn->sock >= 0 && conn->status == CONNECTION_OK) {
        zq_out_begin(conn, 'X');
        if (zq_out_end(conn))
            zq_flush(conn);
    }
}

void ZQfinish(ZQconn *conn)
{
    if (conn == nullptr)
        return;
    send_terminate(conn);
    drop_connection_state(conn);
    for (const auto &m : option_fields) {
        char *value = conn->*m.field;
        if (value != nullptr) {
            /* Passwords do not linger in freed memory. */
            if (m.field == &zq_conn::password)
                explicit_bzero(value, strlen(value));
            free(value);
        }
    }
    free(conn->inBuffer);
    free(conn->outBuffer);
    free(conn->fn_result);
    free(conn->last_query);
    termZQExpBuffer(&conn->errorMessage);
    free(conn);
}

void ZQreset(ZQconn *conn)
{
    if (conn == nullptr)
        return;
    send_terminate(conn);
    connect_and_start(conn);
}

static ZQPing ping_conn(ZQconn *conn)
{
    if (conn == nullptr)
        return ZQPING_NO_ATTEMPT;
    ZQPing result;
    if (conn->status == CONNECTION_OK)
        result = ZQPING_OK;
    else if (!conn->attempted)
        result = ZQPING_NO_ATTEMPT;
    else if (!conn->server_answered)
        result = ZQPING_NO_RESPONSE;
    else if (strcmp(conn->last_sqlstate, "57P03") == 0)
        result = ZQPING_REJECT; /* starting up, shutting down or in recovery */
    else
        result = ZQPING_OK;     /* any other answer, even a refused login, means it is up */
    ZQfinish(conn);
    return result;
}

ZQPing ZQping(const char *conninfo)
{
    return ping_conn(ZQconnectdb(conninfo));
}

ZQPing ZQpingParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    return ping_conn(ZQconnectdbParams(keywords, values, expand_dbname));
}

/* ---------------- accessors ---------------- */

ConnStatusType ZQstatus(const ZQconn *conn)
{
    return conn != nullptr ? conn->status : CONNECTION_BAD;
}

char *ZQerrorMessage(const ZQconn *conn)
{
    static char no_conn[] = "connection pointer is NULL\n";
    return conn != nullptr ? conn->errorMessage.data : no_conn;
}

const char *ZQerrorSQLState(const ZQconn *conn)
{
    return conn != nullptr ? conn->last_sqlstate : "";
}

int ZQconnectionNeedsPassword(const ZQconn *conn)
{
    return conn != nullptr && conn->password_needed ? 1 : 0;
}

int ZQconnectionUsedPassword(const ZQconn *conn)
{
    return conn != nullptr && conn->password_used ? 1 : 0;
}

char *ZQdb(const ZQconn *conn)
{
    return conn != nullptr ? conn->dbname : nullptr;
}

char *ZQuser(const ZQconn *conn)
{
    return conn != nullptr ? conn->user : nullptr;
}

char *ZQpass(const ZQconn *conn)
{
    return conn != nullptr ? conn->password : nullptr;
}

char *ZQhost(const ZQconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    if (conn->host != nullptr && *conn->host != '\0')
        return conn->host;
    if (conn->hostaddr != nullptr && *conn->hostaddr != '\0')
        return conn->hostaddr;
    /* The local socket's directory, which is what the connection used. */
    static char default_dir[] = "/tmp";
    return default_dir;
}

char *ZQport(const ZQconn *conn)
{
    return conn != nullptr ? conn->port : nullptr;
}

char *ZQoptions(const ZQconn *conn)
{
    return conn != nullptr ? conn->options : nullptr;
}

int ZQsocket(const ZQconn *conn)
{
    return conn != nullptr ? conn->sock : -1;
}

int ZQbackendPID(const ZQconn *conn)
{
    return conn != nullptr && conn->status == CONNECTION_OK ? conn->be_pid : 0;
}

int ZQserverVersion(const ZQconn *conn)
{
    return conn != nullptr && conn->status == CONNECTION_OK ? conn->sversion : 0;
}

int ZQprotocolVersion(const ZQconn *conn)
{
    return conn != nullptr && conn->status == CONNECTION_OK ? 3 : 0;
}

const char *ZQparameterStatus(const ZQconn *conn, const char *paramName)
{
    if (conn == nullptr || paramName == nullptr)
        return nullptr;
    for (ZQParam *p = conn->params; p != nullptr; p = p->next) {
        if (strcmp(p->name, paramName) == 0)
            return p->value;
    }
    return nullptr;
}

ZQTransactionStatusType ZQtransactionStatus(const ZQconn *conn)
{
    if (conn == nullptr || conn->status != CONNECTION_OK)
        return ZQTRANS_UNKNOWN;
    if (conn->asyncStatus != ZQASYNC_IDLE)
        return ZQTRANS_ACTIVE;
    return conn->xactStatus;
}

int ZQclientEncoding(const ZQconn *conn)
{
    return conn != nullptr && conn->status == CONNECTION_OK ? conn->client_encoding : -1;
}

void *ZQgetssl(ZQconn *conn)
{
    return conn != nullptr ? conn->ssl : nullptr;
}

ZQnoticeProcessor ZQsetNoticeProcessor(ZQconn *conn, ZQnoticeProcessor proc, void *arg)
{
    if (conn == nullptr)
        return nullptr;
    ZQnoticeProcessor old = conn->noticeProc;
    if (proc != nullptr) {
        conn->noticeProc = proc;
        conn->noticeArg = arg;
    }
    return old;
}

ZQErrorVerbosity ZQsetErrorVerbosity(ZQconn *conn, ZQErrorVerbosity verbosity)
{
    if (conn == nullptr)
        return ZQERRORS_DEFAULT;
    ZQErrorVerbosity old = conn->verbosity;
    conn->verbosity = verbosity;
    return old;
}
