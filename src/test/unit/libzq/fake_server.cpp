// The stand-in server; see fake_server.h.
#include "fake_server.h"

#include "libzq/md5.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fake {

const std::string NULL_VALUE = std::string("\x01NULL", 5);

std::string int32be(int32_t v)
{
    uint32_t n = htonl(uint32_t(v));
    return std::string(reinterpret_cast<const char *>(&n), 4);
}

std::string int16be(int v)
{
    uint16_t n = htons(uint16_t(v));
    return std::string(reinterpret_cast<const char *>(&n), 2);
}

std::string cstr(const std::string &s)
{
    return s + std::string(1, '\0');
}

std::string message(char type, const std::string &body)
{
    return std::string(1, type) + int32be(int32_t(body.size() + 4)) + body;
}

std::string error_response(const std::string &severity, const std::string &sqlstate, const std::string &text, char type)
{
    return message(type, "S" + cstr(severity) + "C" + cstr(sqlstate) + "M" + cstr(text) + std::string(1, '\0'));
}

std::string ready(char status)
{
    return message('Z', std::string(1, status));
}

std::string row_description(const std::vector<std::pair<std::string, int>> &cols)
{
    std::string body = int16be(int(cols.size()));
    for (const auto &c : cols)
        body += cstr(c.first) + int32be(0) + int16be(0) + int32be(c.second) + int16be(-1) + int32be(-1) + int16be(0);
    return message('T', body);
}

std::string data_row(const std::vector<std::string> &values)
{
    std::string body = int16be(int(values.size()));
    for (const auto &v : values)
        body += v == NULL_VALUE ? int32be(-1) : int32be(int32_t(v.size())) + v;
    return message('D', body);
}

std::string command_complete(const std::string &tag)
{
    return message('C', cstr(tag));
}

static int next_port = 56000 + (getpid() % 1000) * 7;

Server::Server(Options options) : opt_(std::move(options))
{
    char tmpl[] = "/tmp/zqfake_XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = next_port++;
    std::string path = dir_ + "/.s.QXSQL." + std::to_string(port_);
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 16) != 0)
        abort();
    acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server()
{
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> g(mu_);
        for (int fd : session_fds_)
            shutdown(fd, SHUT_RDWR);
    }
    for (auto &t : sessions_)
        t.join();
    /* Sessions only shut their sockets down, so no descriptor number is reused while one runs. */
    for (int fd : session_fds_)
        close(fd);
    close(listen_fd_);
    std::string path = dir_ + "/.s.QXSQL." + std::to_string(port_);
    unlink(path.c_str());
    rmdir(dir_.c_str());
}

std::string Server::conninfo(const std::string &extra) const
{
    return "host=" + dir_ + " port=" + std::to_string(port_) + " user=tester dbname=db " + extra;
}

std::vector<Received> Server::received()
{
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

std::map<std::string, std::string> Server::startup_params()
{
    std::lock_guard<std::mutex> g(mu_);
    return startup_;
}

bool Server::wait_for_cancel()
{
    for (int i = 0; i < 1000; i++) {
        if (cancels_.load() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Server::accept_loop()
{
    while (!stopping_) {
        pollfd p = {listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> g(mu_);
            session_fds_.push_back(fd);
        }
        sessions_.emplace_back([this, fd] { session(fd); });
    }
}

static bool read_exact(int fd, void *buf, size_t n)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

static void send_all(int fd, const std::string &s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

static bool read_message(int fd, char *type, std::string *body)
{
    char hdr[5];
    if (!read_exact(fd, hdr, 5))
        return false;
    *type = hdr[0];
    uint32_t len;
    memcpy(&len, hdr + 1, 4);
    len = ntohl(len);
    if (len < 4 || len > (1u << 24))
        return false;
    body->assign(len - 4, '\0');
    return len == 4 || read_exact(fd, body->data(), len - 4);
}

std::string Server::default_answer(const std::string &query)
{
    if (query == "select 1")
        return row_description({{"?column?", 23}}) + data_row({"1"}) + command_complete("SELECT 1") + ready('I');
    if (query == "begin")
        return command_complete("BEGIN") + ready('T');
    if (query == "commit")
        return command_complete("COMMIT") + ready('I');
    if (query == "fail")
        return error_response("ERROR", "42601", "syntax error at or near \"fail\"") + ready('E');
    if (query == "sleep") {
        if (wait_for_cancel())
            return error_response("ERROR", "57014", "canceling statement due to user request") + ready('I');
        return command_complete("SELECT 1") + ready('I');
    }
    if (query.empty())
        return message('I', "") + ready('I');
    return command_complete("OK") + ready('I');
}

void Server::session(int fd)
{
    for (;;) {
        uint32_t len, code;
        if (!read_exact(fd, &len, 4) || !read_exact(fd, &code, 4)) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        len = ntohl(len);
        code = ntohl(code);
        if (len < 8 || len > 10000) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        std::string body(len - 8, '\0');
        if (len > 8 && !read_exact(fd, body.data(), len - 8)) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        if (code == 80877102u) { /* cancel request */
            cancels_++;
            shutdown(fd, SHUT_RDWR);
            return;
        }
        if (code == 80877103u) { /* SSL request: refused */
            send_all(fd, "N");
            continue;
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            size_t pos = 0;
            while (pos < body.size() && body[pos] != '\0') {
                std::string name = body.c_str() + pos;
                pos += name.size() + 1;
                std::string value = pos < body.size() ? body.c_str() + pos : "";
                pos += value.size() + 1;
                startup_[name] = value;
            }
        }
        break;
    }
    std::string user;
    {
        std::lock_guard<std::mutex> g(mu_);
        user = startup_["user"];
    }
    if (opt_.auth == "password" || opt_.auth == "md5") {
        const char salt[4] = {'\x01', 'a', '\0', 'z'};
        if (opt_.auth == "password")
            send_all(fd, message('R', int32be(3)));
        else
            send_all(fd, message('R', int32be(5) + std::string(salt, 4)));
        char type;
        std::string body;
        if (!read_message(fd, &type, &body) || type != 'p') {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        std::string got = body.c_str();
        std::string want = opt_.password;
        if (opt_.auth == "md5") {
            char stored[36], answer[36];
            qx_md5_encrypt(opt_.password.c_str(), user.c_str(), user.size(), stored);
            qx_md5_encrypt(stored + 3, salt, 4, answer);
            want = answer;
        }
        if (got != want) {
            send_all(fd, error_response("FATAL", "28P01", "password authentication failed for user \"" + user + "\""));
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
    if (!opt_.startup_sqlstate.empty()) {
        send_all(fd, error_response("FATAL", opt_.startup_sqlstate, opt_.startup_message));
        shutdown(fd, SHUT_RDWR);
        return;
    }
    std::string hello = message('R', int32be(0));
    for (const auto &p : opt_.params)
        hello += message('S', cstr(p.first) + cstr(p.second));
    hello += message('K', int32be(4242) + int32be(777));
    hello += ready('I');
    send_all(fd, hello);
    for (;;) {
        char type;
        std::string body;
        if (!read_message(fd, &type, &body))
            break;
        {
            std::lock_guard<std::mutex> g(mu_);
            received_.push_back({type, body});
        }
        if (type == 'X')
            break;
        if (type == 'Q') {
            std::string q = body.c_str();
            send_all(fd, opt_.on_query ? opt_.on_query(q, *this) : default_answer(q));
            if (opt_.close_after_answer)
                break;
        } else if (type == 'S') {
            send_all(fd, opt_.on_sync ? opt_.on_sync(*this)
                                      : message('1', "") + message('2', "") + command_complete("SELECT 0") +
                                            ready('I'));
        } else if (opt_.on_message) {
            send_all(fd, opt_.on_message(type, body, *this));
        }
    }
    shutdown(fd, SHUT_RDWR);
}

} // namespace fake
