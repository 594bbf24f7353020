/*
 * Switching and describing connections, and keeping the settings record and
 * the variables DBNAME, USER, HOST, PORT and ENCODING in step with them.
 */
#include "corvex_fe.h"

#include "qxsh/connection.h"

#include "common/fe_memutils.h"
#include "mb/qx_wchar.h"
#include "port/sprompt.h"
#include "fe_utils/string_utils.h"
#include "qxsh/settings.h"

#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>

namespace {

/* The client's own version, from the build, against which the server's is compared. */
constexpr const char *kClientVersion = QX_VERSION;

// A null host is shown as /tmp, and a host that starts with a slash is reported as a socket
// directory, not as a host name. The verb is the middle of the sentence: do_connect passes "are
// now" and exec_command_conninfo passes "are".
void print_connected(const char *verb, const char *db, const char *user, const char *host, const char *port)
{
    if (host == nullptr)
        host = "/tmp";
    if (host[0] == '/')
        printf("You %s connected to database \"%s\" as user \"%s\" via socket in \"%s\" at port \"%s\".\n", verb, db,
               user, host, port);
    else
        printf("You %s connected to database \"%s\" as user \"%s\" on host \"%s\" at port \"%s\".\n", verb, db,
               user, host, port);
}

// The two arrays run in parallel and end with a null keyword, so a new parameter has to go in at
// the same position in both. The client encoding is "auto" at a terminal with QXCLIENTENCODING
// unset; otherwise its value is null.
ZQconn *connect_with(const char *host, const char *port, const char *user, const char *password,
                     const char *dbname)
{
    const char *encoding = (pset.not_terminal || getenv("QXCLIENTENCODING") != nullptr) ? nullptr : "auto";
    const char *keywords[] = {"host",   "port", "user", "password", "dbname", "fallback_application_name",
                              "client_encoding", nullptr};
    const char *values[] = {host, port, user, password, dbname, pset.program_name, encoding, nullptr};
    return ZQconnectdbParams(keywords, values, 1);
}

} // namespace

// A null new value counts as unchanged, and a new value against a null old one counts as set:
// (null, "db1") gives true, ("db1", null) gives false, and two equal strings give false.
bool param_is_newly_set(const char *old_val, const char *new_val)
{
    if (new_val == nullptr)
        return false;
    return old_val == nullptr || strcmp(old_val, new_val) != 0;
}

char *prompt_for_password(const char *username)
{
    if (username == nullptr)
        return simple_prompt("Password: ", 100, false);
    // The format's own length already covers the terminator, because its two characters "%s" are
    // replaced by the name. For "bob" this reserves 22 + 3 = 25 bytes, and the finished prompt
    // needs 24.
    size_t len = strlen("Password for user %s: ") + strlen(username);
    char *prompt_text = static_cast<char *>(qx_malloc(len));
    snprintf(prompt_text, len, "Password for user %s: ", username);
    char *result = simple_prompt(prompt_text, 100, false);
    free(prompt_text);
    return result;
}

// Returns a string that the caller frees, or null when the argument is missing, empty or a bare
// dash. do_connect takes null to mean the current connection's value.
char *read_connect_arg(QxshScanState *scan_state)
{
    char quote;
    char *result = qxsh_scan_slash_option(scan_state, OT_SQLIDHACK, &quote, true);
    if (result == nullptr)
        return nullptr;
    // Quoting makes the text literal, so a quoted dash stays a name while an unquoted one falls
    // through to the test below.
    if (quote != 0)
        return result;
    if (result[0] == '\0' || strcmp(result, "-") == 0) {
        free(result);
        return nullptr;
    }
    return result;
}

bool do_connect(char *dbname, char *user, char *host, char *port)
{
    // Missing arguments are filled in from the old connection, so it has to stay open while the
    // attempts below still use those strings.
    ZQconn *o_conn = pset.connection;
    if (dbname == nullptr)
        dbname = ZQdb(o_conn);
    if (user == nullptr)
        user = ZQuser(o_conn);
    if (host == nullptr)
        host = ZQhost(o_conn);
    if (port == nullptr)
        port = ZQport(o_conn);

    /* The stored password is only ever offered again to the same user. */
    char *password = nullptr;
    if (pset.password_prompt == TRI_YES) {
        password = prompt_for_password(user);
    } else if (o_conn != nullptr && user != nullptr && ZQuser(o_conn) != nullptr &&
               strcmp(ZQuser(o_conn), user) == 0 && ZQpass(o_conn) != nullptr) {
        password = qx_strdup(ZQpass(o_conn));
    }

    ZQconn *n_conn;
    for (;;) {
        n_conn = connect_with(host, port, user, password, dbname);
        bool had_password = password != nullptr;
        if (password != nullptr) {
            /* a password stays in memory no longer than the attempt needs it */
            explicit_bzero(password, strlen(password));
            free(password);
            password = nullptr;
        }
        if (ZQstatus(n_conn) == CONNECTION_OK)
            break;
        // A retry needs an attempt that carried no password. Once a password has been sent and the
        // connection still fails, control goes on to the error branch, so a wrong password is not
        // asked for again.
        if (!had_password && ZQconnectionNeedsPassword(n_conn) && pset.password_prompt != TRI_NO) {
            ZQfinish(n_conn);
            password = prompt_for_password(user);
            continue;
        }
        /* Interactive use keeps the old session; a script loses it and so stops. */
        if (pset.interactive) {
            qxsh_error("%s", ZQerrorMessage(n_conn));
            if (o_conn != nullptr)
                fputs("Previous connection kept\n", stderr);
        } else {
            qxsh_error("\\connect: %s", ZQerrorMessage(n_conn));
            if (o_conn != nullptr) {
                // Without a connection, the pointer, the cancel state and the variables have to go
                // too, or they would still describe the closed session.
                ZQfinish(o_conn);
                pset.connection = nullptr;
                ResetCancelConn();
                UnsyncVariables();
            }
        }
        // The failed connection is closed only here because the error text above is read from it.
        ZQfinish(n_conn);
        return false;
    }

    ZQsetNoticeProcessor(n_conn, NoticeProcessor, nullptr);
    // The order matters: SyncVariables reads pset.connection and sets pset.server_version, which
    // connection_warnings then compares with the client's version.
    pset.connection = n_conn;
    SyncVariables();
    connection_warnings(false);

    if (!pset.quiet) {
        if (param_is_newly_set(ZQhost(o_conn), ZQhost(n_conn)) ||
            param_is_newly_set(ZQport(o_conn), ZQport(n_conn)))
            print_connected("are now", ZQdb(n_conn), ZQuser(n_conn), ZQhost(n_conn), ZQport(n_conn));
        else
            printf("You are now connected to database \"%s\" as user \"%s\".\n", ZQdb(n_conn), ZQuser(n_conn));
    }
    // The old connection is closed last, since the message above still compares its host and port
    // with the new ones.
    if (o_conn != nullptr)
        ZQfinish(o_conn);
    return true;
}

// Requires pset.connection to be set already. The encoding is kept in two places,
// pset.client_encoding and the table print options, and both must change together.
void SyncVariables()
{
    pset.client_encoding = ZQclientEncoding(pset.connection);
    pset.print_options.table.encoding = pset.client_encoding;
    pset.server_version = ZQserverVersion(pset.connection);
    SetVariable(pset.variables, "DBNAME", ZQdb(pset.connection));
    SetVariable(pset.variables, "USER", ZQuser(pset.connection));
    SetVariable(pset.variables, "HOST", ZQhost(pset.connection));
    SetVariable(pset.variables, "PORT", ZQport(pset.connection));
    SetVariable(pset.variables, "ENCODING", qx_encoding_to_char(pset.client_encoding));
    ZQsetErrorVerbosity(pset.connection, pset.error_verbosity);
}

void UnsyncVariables()
{
    // These must stay the same names that SyncVariables sets, or a stale value would outlast the
    // connection.
    const char *names[] = {"DBNAME", "USER", "HOST", "PORT", "ENCODING"};
    for (const char *n : names)
        SetVariable(pset.variables, n, nullptr);
}

// Relies on pset.server_version, so SyncVariables must have run for this connection. The plain
// banner for equal versions appears at startup only, while a version difference is also shown
// after a reconnect.
void connection_warnings(bool in_startup)
{
    if (pset.quiet || pset.not_terminal)
        return;
    int client_ver = parse_version(kClientVersion);
    if (pset.server_version != client_ver) {
        const char *server_version = ZQparameterStatus(pset.connection, "server_version");
        char sverbuf[32];
        if (server_version == nullptr) {
            // The number packs three parts in pairs of digits: 90204 gives 90204 / 10000 = 9, 902
            // % 100 = 2 and 90204 % 100 = 4, printed as 9.2.4.
            snprintf(sverbuf, sizeof(sverbuf), "%d.%d.%d", pset.server_version / 10000,
                     (pset.server_version / 100) % 100, pset.server_version % 100);
            server_version = sverbuf;
        }
        printf("%s (%s, server %s)\n", pset.program_name, kClientVersion, server_version);
    } else if (in_startup) {
        printf("%s (%s)\n", pset.program_name, kClientVersion);
    }
    // Dropping the last two digits compares the first two parts alone: 90204 and 90201 both give
    // 902 and do not warn, while 90105 gives 901 and does.
    if (pset.server_version / 100 != client_ver / 100)
        printf("WARNING: %s version %d.%d, server version %d.%d.\n"
               "         Some qxsh features might not work.\n",
               pset.program_name, client_ver / 10000, (client_ver / 100) % 100, pset.server_version / 10000,
               (pset.server_version / 100) % 100);
    printSSLStatus();
}

void printSSLStatus()
{
    auto *ssl = static_cast<SSL *>(ZQgetssl(pset.connection));
    if (ssl == nullptr)
        return;
    const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl);
    printf("SSL connection (cipher: %s, bits: %d)\n", SSL_CIPHER_get_name(cipher), SSL_CIPHER_get_bits(cipher, nullptr));
}

SlashCommandStatus exec_command_connect(const char *, QxshScanState *scan_state)
{
    // The arguments are read into locals one by one because C++ does not fix the order in which
    // call arguments are evaluated, and the scanner must hand them out as database, user, host,
    // port.
    char *opt1 = read_connect_arg(scan_state);
    char *opt2 = read_connect_arg(scan_state);
    char *opt3 = read_connect_arg(scan_state);
    char *opt4 = read_connect_arg(scan_state);
    bool success = do_connect(opt1, opt2, opt3, opt4);
    // do_connect replaces null arguments in its own copies of the pointers, so these are still the
    // scanner's strings or null, and never memory of a connection.
    free(opt1);
    free(opt2);
    free(opt3);
    free(opt4);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_command_conninfo()
{
    if (pset.connection == nullptr) {
        printf("You are currently not connected to a database.\n");
        return QXSH_CMD_SKIP_LINE;
    }
    print_connected("are", ZQdb(pset.connection), ZQuser(pset.connection), ZQhost(pset.connection),
                    ZQport(pset.connection));
    return QXSH_CMD_SKIP_LINE;
}

// Without an argument the current encoding is printed. A refused name is reported and leaves the
// recorded encoding unchanged.
SlashCommandStatus exec_command_encoding(const char *, QxshScanState *scan_state)
{
    char *encoding = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    if (encoding == nullptr) {
        puts(qx_encoding_to_char(pset.client_encoding));
        return QXSH_CMD_SKIP_LINE;
    }
    if (ZQsetClientEncoding(pset.connection, encoding) == -1) {
        qxsh_error("%s: invalid encoding name or conversion procedure not found\n", encoding);
    } else {
        // The encoding is read back from the connection, and the same three places that
        // SyncVariables fills are brought in step with it.
        pset.client_encoding = ZQclientEncoding(pset.connection);
        pset.print_options.table.encoding = pset.client_encoding;
        SetVariable(pset.variables, "ENCODING", qx_encoding_to_char(pset.client_encoding));
    }
    free(encoding);
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_command_password(const char *, QxshScanState *scan_state)
{
    char *opt0 = qxsh_scan_slash_option(scan_state, OT_SQLID, nullptr, true);
    char *pw1 = simple_prompt("Enter new password: ", 100, false);
    char *pw2 = simple_prompt("Enter it again: ", 100, false);
    bool success = true;
    if (strcmp(pw1, pw2) != 0) {
        fprintf(stderr, "Passwords didn't match.\n");
        success = false;
    } else {
        // The user name goes into the encryption as well as into the statement, so both must use
        // this one value. It may point into opt0, which is therefore freed only at the end.
        const char *user = opt0 != nullptr ? opt0 : ZQuser(pset.connection);
        char *encrypted = user != nullptr ? ZQencryptPassword(pw1, user) : nullptr;
        if (encrypted == nullptr) {
            fprintf(stderr, "Password encryption failed.\n");
            success = false;
        } else {
            /* Only the encrypted form goes to the server, and it is quoted as a literal. */
            ZQExpBufferData buf;
            initZQExpBuffer(&buf);
            printfZQExpBuffer(&buf, "ALTER USER %s PASSWORD ", fmtId(user));
            appendStringLiteralConn(&buf, encrypted, pset.connection);
            ZQresult *res = QXSHexec(buf.data, false);
            termZQExpBuffer(&buf);
            if (res == nullptr)
                success = false;
            ZQclear(res);
            ZQfreemem(encrypted);
        }
    }
    // Both copies of the typed password are overwritten before they are freed, on the success path
    // and on the failure paths alike.
    explicit_bzero(pw1, strlen(pw1));
    explicit_bzero(pw2, strlen(pw2));
    free(opt0);
    free(pw1);
    free(pw2);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}
