// A standby's WAL receiver against a scripted primary on 127.0.0.1: each
// connection the receiver makes gets the next answer of the script, and the
// standby's log (and data directory) show what the receiver made of it.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::StandbyPair;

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
    void identify(const std::string &sysid, const std::string &tli, int rows = 1)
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
            for (const std::string &v : {sysid, tli, std::string("0/1000000")})
                d += be32(uint32_t(v.size())) + v;
            send('D', d);
        }
        send('C', std::string("SELECT") + '\0');
        send('Z', "I");
    }
    void copy_both() { send('W', std::string(1, '\0') + be16(0)); }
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
            ssize_t w = write(fd_, s.data() + off, s.size() - off);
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
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        socklen_t len = sizeof(addr);
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        EXPECT_EQ(listen(listen_fd_, 8), 0);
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

// The log without the restore command's complaints about segments not archived yet.
std::string without_restore_noise(const std::string &log)
{
    std::string out, line;
    std::istringstream in(log);
    while (std::getline(in, line))
        if (line.rfind("cp: cannot stat", 0) != 0)
            out += line + "\n";
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

constexpr uint32_t SegSize = 16 * 1024 * 1024;

TEST(FakePrimaryTest, TheReceiverChecksTheHandshakeAndTheStream)
{
    StandbyPair pair(1);
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    std::string sysid;
    {
        ZQconn *c = ZQconnectdb(("host=" + pair.primary().root() + " port=" + std::to_string(pair.primary().port()) +
                                 " user=corvex dbname=replication replication=true")
                                    .c_str());
        ZQresult *res = ZQexec(c, "IDENTIFY_SYSTEM");
        ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(c);
        sysid = ZQgetvalue(res, 0, 0);
        ZQclear(res);
        ZQfinish(c);
    }

    std::atomic<uint32_t> start_log{0}, start_off{0};
    FakePrimary *self = nullptr;
    auto identify_ok = [&](FakeConn &c) {
        self->record(c.next_query());
        c.identify(sysid, "1");
    };
    auto start = [&](FakeConn &c) {
        std::string q = c.next_query();
        self->record(q);
        unsigned a = 0, b = 0;
        sscanf(q.c_str(), "START_REPLICATION %X/%X", &a, &b);
        start_log = a;
        start_off = b;
        c.copy_both();
    };
    auto wait_for_end = [](FakeConn &c) {
        while (c.next().first != 0) {
        }
    };
    std::vector<FakePrimary::Step> script = {
        [&](FakeConn &c) { self->record(c.next_query()); c.identify(sysid, "1", 2); wait_for_end(c); },
        [&](FakeConn &c) { self->record(c.next_query()); c.identify("0" + sysid, "1"); wait_for_end(c); },
        [&](FakeConn &c) { self->record(c.next_query()); c.identify(sysid, "7"); wait_for_end(c); },
        [&](FakeConn &c) { identify_ok(c); start(c); c.wal(start_log, start_off, "", 23); wait_for_end(c); },
        [&](FakeConn &c) { identify_ok(c); start(c); c.send('C', std::string("COPY 0") + '\0'); wait_for_end(c); },
        [&](FakeConn &c) {
            identify_ok(c);
            start(c);
            // Data across the end of the start's segment: two files are written.
            c.wal(start_log, start_off + SegSize - 100, std::string(200, '\x01'));
            while (!self->stop_ && c.next().first != 0) {
            }
        },
    };
    FakePrimary fake(script);
    self = &fake;

    pair.start_standby("max_standby_archive_delay = 1s\n",
                       "primary_conninfo = 'host=127.0.0.1 port=" + std::to_string(fake.port()) +
                           " user=corvex sslmode=disable'\n");
    Cluster &s = pair.standby();
    auto logged = [&](const std::string &text) {
        bool ok = eventually([&] { return s.log().find(text) != std::string::npos; }, std::chrono::seconds(60));
        EXPECT_TRUE(ok) << text << "\n" << without_restore_noise(s.log());
        return ok;
    };
    logged("invalid response from primary server");
    logged("Expected 1 tuple with 3 fields, got 2 tuples with 3 fields.");
    logged("database system identifier differs between the primary and standby");
    logged("The primary's identifier is 0" + sysid + ", the standby's identifier is " + sysid + ".");
    logged("timeline 7 of the primary does not match recovery target timeline 1");
    logged("invalid WAL message received from primary");
    logged("replication terminated by primary server");
    EXPECT_TRUE(eventually([&] { return fake.served() >= 6; }, std::chrono::seconds(120)));

    EXPECT_EQ(fake.query(0), "IDENTIFY_SYSTEM");
    // The start is the segment boundary of the replay position, in upper-case hexadecimal without leading zeros.
    std::string startq = fake.query(4);
    EXPECT_TRUE(std::regex_match(startq, std::regex("START_REPLICATION [1-9A-F]?[0-9A-F]*/[1-9A-F][0-9A-F]*000000|"
                                                    "START_REPLICATION 0/0")))
        << startq;
    EXPECT_EQ(startq, "START_REPLICATION " + [&] {
        char buf[64];
        snprintf(buf, sizeof(buf), "%X/%X", start_log.load(), start_off.load());
        return std::string(buf);
    }());
    EXPECT_NE(fake.query(3), "");

    char first[32], second[32];
    uint32_t seg = start_off / SegSize;
    snprintf(first, sizeof(first), "%08X%08X%08X", 1u, start_log.load(), seg);
    snprintf(second, sizeof(second), "%08X%08X%08X", 1u, start_log.load(), seg + 1);
    std::string xlog = StandbyPair::data_dir(s) + "/qx_xlog/";
    EXPECT_TRUE(eventually([&] {
        struct stat st;
        return stat((xlog + second).c_str(), &st) == 0;
    })) << second;
    struct stat st;
    EXPECT_EQ(stat((xlog + first).c_str(), &st), 0) << first;
    // The first file was finished: marked archived, never to be archived by the standby.
    EXPECT_EQ(stat((xlog + "archive_status/" + first + ".done").c_str(), &st), 0) << first;
    s.ctl({"stop", "-m", "immediate", "-w"});
}

} // namespace
