/*
 * Connections to the server through libzq: the connection targets of the
 * CONNECT statement, and results read through libzq's accessors.
 */
#include "ecqx_int.h"

#include "libzq/libzq-fe.h"

#include <cstdlib>
#include <cstring>

namespace ecqx {

namespace {

/*
 * What every connection asks of the server so that the text forms convert
 * exactly; set after the start-up, as the environment's settings (QXDATESTYLE
 * and the like) would otherwise win over start-up options.
 */
constexpr const char *SESSION_SETTINGS =
    "set datestyle to iso; set intervalstyle to iso_8601; set extra_float_digits to 3";
/* The local socket's directory for a unix: target; libzq's default. */
constexpr const char *SOCKET_DIR = "/tmp";

// Owns one ZQresult and clears it in the destructor. Copying is deleted because two owners would
// clear the same result twice.
class ZqResult : public Result {
public:
    // A null result is classed as ZQRES_FATAL_ERROR, so failed_ stays true and tuples_ false. An
    // empty query counts as success.
    explicit ZqResult(ZQresult *res) : res_(res)
    {
        ExecStatusType st = res_ != nullptr ? ZQresultStatus(res_) : ZQRES_FATAL_ERROR;
        failed_ = !(st == ZQRES_COMMAND_OK || st == ZQRES_TUPLES_OK || st == ZQRES_EMPTY_QUERY);
        tuples_ = st == ZQRES_TUPLES_OK;
    }
    ~ZqResult() override { ZQclear(res_); }
    ZqResult(const ZqResult &) = delete;
    ZqResult &operator=(const ZqResult &) = delete;

    bool failed() const override { return failed_; }
    const char *sqlstate() const override
    {
        // Errors raised inside libzq itself usually carry no SQLSTATE; they are reported as 08006,
        // a connection failure, just like a null result.
        const char *s = res_ != nullptr ? ZQresultErrorField(res_, 'C') : nullptr;
        return s != nullptr ? s : "08006";
    }
    const char *message() const override
    {
        const char *m = res_ != nullptr ? ZQresultErrorField(res_, 'M') : nullptr;
        // The primary message is preferred, then libzq's full error text; the fixed text below
        // covers a null result or an empty message.
        if (m == nullptr && res_ != nullptr)
            m = ZQresultErrorMessage(res_);
        return m != nullptr && *m != '\0' ? m : "the connection to the server was lost";
    }
    int nrows() const override { return ZQntuples(res_); }
    int ncols() const override { return tuples_ ? ZQnfields(res_) : 0; }
    const char *value(int row, int col) const override { return ZQgetvalue(res_, row, col); }
    int length(int row, int col) const override { return ZQgetlength(res_, row, col); }
    bool isnull(int row, int col) const override { return ZQgetisnull(res_, row, col) != 0; }
    const char *colname(int col) const override { return ZQfname(res_, col); }
    unsigned coltype(int col) const override { return ZQftype(res_, col); }
    int colmod(int col) const override { return ZQfmod(res_, col); }
    long affected() const override
    {
        // The count arrives as text: "3" gives 3, while the empty text of a command that counts no
        // rows gives -1, which keeps it apart from a real 0.
        const char *n = ZQcmdTuples(res_);
        return n != nullptr && *n != '\0' ? atol(n) : -1;
    }
    unsigned oid() const override { return ZQoidValue(res_); }

private:
    ZQresult *res_;
    bool failed_ = true;
    bool tuples_ = false;
};

// Owns the connection from construction on and closes it at the end. Its own address is registered
// with libzq as the notice argument, so the object must not move while the connection is open.
class ZqBackend : public Backend {
public:
    explicit ZqBackend(ZQconn *conn) : conn_(conn)
    {
        previous_ = ZQsetNoticeProcessor(conn_, &ZqBackend::on_notice, this);
    }
    ~ZqBackend() override { ZQfinish(conn_); }
    ZqBackend(const ZqBackend &) = delete;
    ZqBackend &operator=(const ZqBackend &) = delete;

    std::unique_ptr<Result> exec(const std::string &sql, const std::vector<const char *> &params) override
    {
        // Without parameters libzq gets a null array instead of the vector's data. Both calls
        // leave parameter types to the server and ask for text results; a null pointer among the
        // params is sent as an SQL null.
        if (params.empty())
            return std::make_unique<ZqResult>(ZQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        return std::make_unique<ZqResult>(ZQexecParams(conn_, sql.c_str(), int(params.size()), nullptr, params.data(),
                                                       nullptr, nullptr, 0));
    }
    std::unique_ptr<Result> prepare(const std::string &name, const std::string &sql) override
    {
        return std::make_unique<ZqResult>(ZQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
    }
    std::unique_ptr<Result> exec_prepared(const std::string &name, const std::vector<const char *> &params) override
    {
        return std::make_unique<ZqResult>(
            ZQexecPrepared(conn_, name.c_str(), int(params.size()), params.data(), nullptr, nullptr, 0));
    }
    std::unique_ptr<Result> describe(const std::string &name) override
    {
        return std::make_unique<ZqResult>(ZQdescribePrepared(conn_, name.c_str()));
    }
    std::unique_ptr<Result> deallocate(const std::string &name) override
    {
        // Quoting keeps the case and any special characters of the name: my"stmt becomes
        // "my""stmt". The result is libzq's memory, copied into sql before ZQfreemem releases it.
        char *id = ZQescapeIdentifier(conn_, name.c_str(), name.size());
        std::string sql = std::string("deallocate ") + (id != nullptr ? id : "\"\"");
        ZQfreemem(id);
        return exec(sql, {});
    }
    // Anything but idle counts, so a transaction that has failed and still waits for its rollback
    // is reported as open too.
    bool in_transaction() const override { return ZQtransactionStatus(conn_) != ZQTRANS_IDLE; }
    bool take_warning() override
    {
        // Reading clears the flag, so one answer covers the warnings that came in since the
        // previous call.
        bool w = warned_;
        warned_ = false;
        return w;
    }

private:
    static void on_notice(void *arg, const char *message)
    {
        auto *self = static_cast<ZqBackend *>(arg);
        if (strncmp(message, "WARNING", 7) == 0)
            self->warned_ = true;
        // The processor that was installed before still gets the message, warning or not, so
        // installing this one does not silence notices.
        if (self->previous_ != nullptr)
            self->previous_(nullptr, message);
    }

    ZQconn *conn_;
    ZQnoticeProcessor previous_ = nullptr;
    bool warned_ = false;
};

/* Cuts "host[:port]" into its parts. */
void split_host_port(const std::string &hp, std::string &host, std::string &port)
{
    // For "db1:5433" this gives host "db1" and port "5433"; without a colon port keeps what the
    // caller had in it.
    size_t colon = hp.rfind(':');
    if (colon != std::string::npos && hp.find(']') == std::string::npos) {
        host = hp.substr(0, colon);
        port = hp.substr(colon + 1);
    } else {
        host = hp;
    }
}

} // namespace

// Parses the target, connects, applies the session settings and only then wraps the connection. A
// null return always comes with state and message set. A null target leaves database, host and
// port to libzq's defaults.
std::unique_ptr<Backend> open_server(const char *target, const char *user, const char *passwd, std::string &state,
                                     std::string &message)
{
    std::string db, host, port;
    std::vector<std::pair<std::string, std::string>> extra;
    if (target != nullptr) {
        std::string t = target;
        bool tcp = t.rfind("tcp:corvex://", 0) == 0;
        bool unix_socket = t.rfind("unix:corvex://", 0) == 0;
        if (tcp || unix_socket) {
            std::string rest = t.substr(t.find("://") + 3);
            size_t q = rest.find('?');
            if (q != std::string::npos) {
                std::string opts = rest.substr(q + 1);
                rest = rest.substr(0, q);
                size_t pos = 0;
                // The bound includes the size itself, so an empty option list or a trailing '&'
                // still yields one empty piece, which is refused below.
                while (pos <= opts.size()) {
                    size_t amp = opts.find('&', pos);
                    std::string kv = opts.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
                    size_t eq = kv.find('=');
                    if (eq == std::string::npos || eq == 0) {
                        state = "08001";
                        message = "invalid connection option \"" + kv + "\"";
                        return nullptr;
                    }
                    extra.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
                    if (amp == std::string::npos)
                        break;
                    pos = amp + 1;
                }
            }
            size_t slash = rest.find('/');
            std::string hp = rest.substr(0, slash);
            if (slash != std::string::npos)
                db = rest.substr(slash + 1);
            split_host_port(hp, host, port);
            if (unix_socket) {
                // An empty host is refused here as well. An accepted one is replaced by the socket
                // directory, since libzq takes a host that begins with a slash as a directory; the
                // port is kept.
                if (host != "localhost" && host != "127.0.0.1") {
                    state = "08001";
                    message = "a unix socket connection is to localhost only, not \"" + host + "\"";
                    return nullptr;
                }
                host = SOCKET_DIR;
            }
        } else if (t.find("://") != std::string::npos) {
            state = "08001";
            message = "unknown connection protocol in \"" + t + "\"";
            return nullptr;
        } else {
            // "shop@db1:5433" gives database "shop", host "db1" and port "5433"; without '@' the
            // whole target is the database name.
            size_t at = t.find('@');
            db = t.substr(0, at);
            if (at != std::string::npos)
                split_host_port(t.substr(at + 1), host, port);
        }
    }
    std::vector<const char *> keys, values;
    // Empty values are left out so that libzq falls back to its environment and defaults. Only
    // pointers are stored, so the strings passed in must live unchanged until the connect call; u
    // and p are named variables for that reason.
    auto add = [&](const char *k, const std::string &v) {
        if (!v.empty()) {
            keys.push_back(k);
            values.push_back(v.c_str());
        }
    };
    add("dbname", db);
    add("host", host);
    add("port", port);
    std::string u = user != nullptr ? user : "", p = passwd != nullptr ? passwd : "";
    add("user", u);
    add("password", p);
    // The target's options come last, and libzq keeps the last value of a repeated keyword, so an
    // option "user=ann" wins over the user argument.
    for (const auto &kv : extra)
        add(kv.first.c_str(), kv.second);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 0 makes libzq take dbname literally, not as a connection string to expand.
    ZQconn *conn = ZQconnectdbParams(keys.data(), values.data(), 0);
    if (conn == nullptr) {
        state = "53200";
        message = "out of memory";
        return nullptr;
    }
    // A failed attempt still returns an object that must be finished, and its error text belongs
    // to it, so the text is copied out first.
    if (ZQstatus(conn) != CONNECTION_OK) {
        state = ZQerrorSQLState(conn);
        message = ZQerrorMessage(conn);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        ZQfinish(conn);
        return nullptr;
    }
    // ZQexec accepts several statements in one string, which ZQexecParams does not. Execution
    // stops at the first error, so checking the one returned result covers the three settings.
    ZQresult *set = ZQexec(conn, SESSION_SETTINGS);
    if (ZQresultStatus(set) != ZQRES_COMMAND_OK) {
        const char *st = ZQresultErrorField(set, 'C');
        state = st != nullptr ? st : "08001";
        message = ZQresultErrorMessage(set);
        ZQclear(set);
        ZQfinish(conn);
        return nullptr;
    }
    ZQclear(set);
    return std::make_unique<ZqBackend>(conn);
}

} // namespace ecqx
