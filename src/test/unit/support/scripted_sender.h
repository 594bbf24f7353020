// A scripted server on 127.0.0.1 for tests of replication clients: it
// takes the start-up of each connection, trusts it, and then plays what a
// test's script says (query results, copy streams, WAL messages), while
// recording what the client sent.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scripted_sender {

// A listening socket on a free port of 127.0.0.1; the port goes to *port.
inline int listen_loopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    EXPECT_EQ(listen(fd, 8), 0);
    return fd;
}

// One accepted connection of the scripted primary.
class FakeConn {
  public:
    explicit FakeConn(int fd) : fd_(fd) {}
    ~FakeConn() { close(fd_); }

    bool read_exact(char *buf, size_t n, int timeout_ms = 30000)
    {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                return false;
            ssize_t r = read(fd_, buf + got, n - got);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }
    uint32_t read32(bool *ok)
    {
        char b[4];
        *ok = read_exact(b, 4);
        uint32_t v;
        memcpy(&v, b, 4);
        return ntohl(v);
    }
    // The start-up packet (after declining SSL) and the authentication; false if the client went away.
    bool startup()
    {
        for (;;) {
            bool ok;
            uint32_t len = read32(&ok);
            if (!ok || len < 8 || len > 10000)
                return false;
            std::string body(len - 4, '\0');
            if (!read_exact(body.data(), body.size()))
                return false;
            uint32_t code;
            memcpy(&code, body.data(), 4);
            if (ntohl(code) == 80877103) { // SSL request
                write_all("N");
                continue;
            }
            startup_packet = body;
            break;
        }
        send('R', be32(0));
        /* What a server reports at start-up that clients check. */
        send('S', std::string("integer_datetimes") + '\0' + "on" + '\0');
        send('S', std::string("standard_conforming_strings") + '\0' + "on" + '\0');
        send('Z', "I");
        return true;
    }
    // The next message (type byte, body); type 0 when the client went away.
    std::pair<char, std::string> next()
    {
        char type;
        if (!read_exact(&type, 1))
            return {0, ""};
        bool ok;
        uint32_t len = read32(&ok);
        if (!ok || len < 4)
            return {0, ""};
        std::string body(len - 4, '\0');
        if (!read_exact(body.data(), body.size()))
            return {0, ""};
        return {type, body};
    }
    // The next query text, skipping copy data.
    std::string next_query()
    {
        for (;;) {
            auto [type, body] = next();
            if (type == 0)
                return "";
            if (type == 'Q')
                return std::string(body.c_str());
        }
    }
    static std::string be32(uint32_t v)
    {
        v = htonl(v);
        return std::string(reinterpret_cast<const char *>(&v), 4);
    }
    static std::string be16(uint16_t v)
    {
        v = htons(v);
        return std::string(reinterpret_cast<const char *>(&v), 2);
    }
    void send(char type, const std::string &body)
    {
        write_all(std::string(1, type) + be32(uint32_t(body.size() + 4)) + body);
    }
    // An IDENTIFY_SYSTEM answer of rows × (systemid, timeline, xlogpos).
    void identify(const std::string &sysid, const std::string &tli, int rows = 1,
                  const std::string &xlogpos = "0/1000000")
    {
        std::string t = be16(3);
        struct {
            const char *name;
            uint32_t type;
            int16_t len;
        } fields[] = {{"systemid", 25, -1}, {"timeline", 23, 4}, {"xlogpos", 25, -1}};
        for (auto &f : fields)
            t += std::string(f.name) + '\0' + be32(0) + be16(0) + be32(f.type) + be16(uint16_t(f.len)) + be32(0) +
                 be16(0);
        send('T', t);
        for (int r = 0; r < rows; r++) {
            std::string d = be16(3);
            for (const std::string &v : {sysid, tli, xlogpos})
                d += be32(uint32_t(v.size())) + v;
            send('D', d);
        }
        send('C', std::string("SELECT") + '\0');
        send('Z', "I");
    }
    void copy_both() { send('W', std::string(1, '\0') + be16(0)); }
    void copy_out() { send('H', std::string(1, '\0') + be16(0)); }
    void copy_data(const std::string &bytes) { send('d', bytes); }
    void copy_done() { send('c', ""); }
    void command_complete(const std::string &tag) { send('C', tag + '\0'); }
    void ready() { send('Z', "I"); }
    void error(const std::string &message)
    {
        send('E', std::string("SERROR") + '\0' + "C42000" + '\0' + "M" + message + '\0' + '\0');
    }
    // A row description of text columns; then data rows, a null given as nullopt.
    void row_description(const std::vector<std::string> &names)
    {
        std::string t = be16(uint16_t(names.size()));
        for (const std::string &n : names)
            t += n + '\0' + be32(0) + be16(0) + be32(25) + be16(uint16_t(-1)) + be32(0) + be16(0);
        send('T', t);
    }
    void data_row(const std::vector<std::optional<std::string>> &values)
    {
        std::string d = be16(uint16_t(values.size()));
        for (const auto &v : values)
            d += v ? be32(uint32_t(v->size())) + *v : be32(0xFFFFFFFFu);
        send('D', d);
    }
    void wal(uint32_t log, uint32_t off, const std::string &data, size_t body_len = 0)
    {
        std::string m = "w" + be32(log) + be32(off) + be32(log) + be32(off + uint32_t(data.size())) +
                        std::string(8, '\0') + data;
        if (body_len != 0)
            m.resize(body_len + 1);
        send('d', m);
    }
    std::string startup_packet;

  private:
    void write_all(const std::string &s)
    {
        size_t off = 0;
        while (off < s.size()) {
            /* A client that went away is no reason to end the test process. */
            ssize_t w = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (w <= 0)
                return;
            off += size_t(w);
        }
    }
    int fd_;
};

// Serves each accepted connection with the next step of the script on its own thread.
class FakePrimary {
  public:
    using Step = std::function<void(FakeConn &)>;
    explicit FakePrimary(std::vector<Step> script) : script_(std::move(script))
    {
        listen_fd_ = listen_loopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePrimary()
    {
        stop_ = true;
        thread_.join();
        close(listen_fd_);
    }
    int port() const { return port_; }
    int served() const { return served_; }
    std::string query(size_t i)
    {
        std::lock_guard<std::mutex> g(mutex_);
        return i < queries_.size() ? queries_[i] : "";
    }
    void record(const std::string &q)
    {
        std::lock_guard<std::mutex> g(mutex_);
        queries_.push_back(q);
    }
    std::atomic<bool> stop_{false};

  private:
    void serve()
    {
        size_t step = 0;
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            FakeConn c(fd);
            if (!c.startup())
                continue;
            if (step < script_.size())
                script_[step++](c);
            served_++;
        }
    }
    std::vector<Step> script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> served_{0};
    std::mutex mutex_;
    std::vector<std::string> queries_;
    std::thread thread_;
};


// Serves every accepted connection on a thread of its own with handler(connection, index),
// for clients that hold several connections at once.
class ConcurrentSender {
  public:
    using Handler = std::function<void(FakeConn &, int)>;
    explicit ConcurrentSender(Handler handler) : handler_(std::move(handler))
    {
        listen_fd_ = listen_loopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ConcurrentSender()
    {
        stop_ = true;
        thread_.join();
        for (std::thread &t : workers_)
            t.join();
        close(listen_fd_);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    std::atomic<bool> stop_{false};

  private:
    void serve()
    {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            int index = accepted_++;
            workers_.emplace_back([this, fd, index] {
                FakeConn c(fd);
                if (c.startup())
                    handler_(c, index);
            });
        }
    }
    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::list<std::thread> workers_;
    std::thread thread_;
};

} // namespace scripted_sender
