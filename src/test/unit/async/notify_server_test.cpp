// LISTEN, NOTIFY and UNLISTEN end to end: sessions of a running server over
// raw protocol sockets, each reading the asynchronous notification messages
// ('A': sender's process id, channel, payload) that arrive between and
// after its statements.
#include "support/cluster_fixture.h"
#include "support/raw_protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs several client sessions against one live cluster and checks which notifications reach each
// of them, when and in what order. Client sends statements and sorts what comes back: fill()
// appends socket bytes to in_, and parse() cuts whole messages out of it into notes_ for
// notifications and pending_ for the rest. run() and exchange() consume pending_ up to
// ReadyForQuery, while take_notes() empties notes_, so a notification that arrives during a
// statement is kept for a later call. The NotifyServer tests share the cluster but open their own
// sessions.
std::string cstr_at(const std::string &body, size_t *pos)
{
    // The string ends at its zero byte and pos moves past it: channel d at offset 4 has its zero
    // at 5, so the payload starts at 6.
    size_t end = body.find('\0', *pos);
    std::string s = body.substr(*pos, end - *pos);
    *pos = end + 1;
    return s;
}

// One client session: statements answered as message-table lines, the
// notifications that arrive kept apart as "channel|payload|pid".
class Client {
  public:
    // Connects and reads the whole startup answer. A failure is not thrown: it leaves pid_ at 0,
    // and ok() then returns false.
    explicit Client(const ClusterFixture &cluster, const std::string &database = "template1",
                    const std::vector<std::pair<std::string, std::string>> &extra = {})
    {
        fd_ = cluster.connect_unix();
        std::vector<std::pair<std::string, std::string>> params{{"user", "corvex"}, {"database", database}};
        params.insert(params.end(), extra.begin(), extra.end());
        if (fd_ < 0 || !rawclient::send_all(fd_, rawclient::startup_packet(params)))
            return;
        for (const RawMessage &m : read_until_ready()) {
            // BackendKeyData begins with the backend's process id, the same id that a notification
            // carries for its sender, so the tests can compare the two.
            if (m.type == 'K')
                pid_ = read_int32(m.body, 0);
            if (m.type == 'E')
                pid_ = 0;
        }
    }
    // The object owns its socket. A copy would close the same descriptor again, which is why the
    // stress test keeps its Clients behind unique_ptr in the vector.
    ~Client()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0 && pid_ > 0; }
    int pid() const { return pid_; }

    // The answer's lines without ReadyForQuery; notifications go to notes().
    std::vector<std::string> run(const std::string &sql)
    {
        // The text goes out as one Query message even when it holds several statements, and the
        // server answers that with a single ReadyForQuery, so one read_until_ready() is enough.
        MessageBuilder q;
        q.str(sql);
        rawclient::send_all(fd_, q.message('Q'));
        return lines_of(read_until_ready());
    }
    std::vector<std::string> lines_of(const std::vector<RawMessage> &messages)
    {
        std::vector<std::string> out;
        for (const RawMessage &m : messages) {
            // Row descriptions are dropped as well, so a SELECT shows just its D rows and its C
            // completion tag.
            if (m.type == 'Z' || m.type == 'A' || m.type == 'T')
                continue;
            std::string raw(1, m.type);
            // The explicit count is needed because the C string constructor would stop at the
            // first zero byte.
            raw += std::string("\0\0\0\0", 4);
            // message_table() is given wire bytes, so the header that parse() removed is rebuilt.
            // The length counts its own 4 bytes but not the type byte: a 10-byte body gives 14.
            uint32_t len = htonl((uint32_t) (m.body.size() + 4));
            memcpy(&raw[1], &len, 4);
            raw += m.body;
            for (const std::string &line : message_table(raw))
                out.push_back(line);
        }
        return out;
    }
    // Sends protocol messages as they stand (ending with a Sync) and reads the answer's lines.
    std::vector<std::string> exchange(const std::string &messages)
    {
        // Without the closing Sync the server would send no ReadyForQuery, and the read would sit
        // out its timeout.
        rawclient::send_all(fd_, messages);
        return lines_of(read_until_ready());
    }
    // The SQLSTATE and message of the statement's error, or "" when it succeeded.
    std::string error_of(const std::string &sql)
    {
        // Lines with SQLSTATE 00000 or class 01, which is warnings, are passed over. The first
        // real error comes back without its "E " prefix, for example "22023 channel name too
        // long".
        for (const std::string &line : run(sql))
            if (line.rfind("E ", 0) == 0 && line.substr(2, 5) != "00000" && line.substr(2, 2) != "01")
                return line.substr(2);
        return "";
    }
    // Waits until n notifications have arrived (or the time passed); takes them all.
    std::vector<std::string> take_notes(size_t n, std::chrono::milliseconds timeout = 5s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Notifications already collected during earlier statements count towards n, so this may
        // return without touching the socket. It can also return more than n, which lets a
        // caller's exact comparison catch extra ones.
        while (notes_.size() < n && std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The remaining time can round down to 0 or turn negative after the loop test, and
            // poll() treats a negative timeout as no limit, so at least 1 ms is passed.
            if (!fill((int) std::max<long>(1, left.count())))
                break;
            parse();
        }
        std::vector<std::string> out;
        // The swap leaves notes_ empty, so each notification is handed out once.
        out.swap(notes_);
        return out;
    }
    // Notifications that arrive within a short wait (for "nothing arrives").
    std::vector<std::string> notes_after_quiet(std::chrono::milliseconds wait = 400ms)
    {
        // The count is far more than a quiet session receives, so the loop runs until the wait is
        // over and then returns whatever came, normally nothing.
        return take_notes(1000000, wait);
    }
    // Messages other than notifications seen while waiting for them (errors sent while idle).

  private:
    bool fill(int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both give false, as do end of stream and a read error below;
        // callers take false as a reason to stop waiting.
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        char buf[65536];
        ssize_t n = read(fd_, buf, sizeof(buf));
        if (n <= 0)
            return false;
        in_.append(buf, (size_t) n);
        return true;
    }
    // Moves whole messages out of in_: notifications to notes_, the rest to pending_.
    void parse()
    {
        // A message is a type byte, a 4-byte length that counts itself, and the body. The
        // notification d with payload own has 4 + 2 + 4 = 10 body bytes, a length of 14 and 15
        // bytes in all. An incomplete message stays in in_ until a later fill() brings the rest.
        while (in_.size() >= 5) {
            uint32_t len;
            memcpy(&len, in_.data() + 1, 4);
            len = ntohl(len);
            if (in_.size() < len + 1)
                break;
            RawMessage m{in_[0], in_.substr(5, len - 4)};
            in_.erase(0, len + 1);
            if (m.type == 'A') {
                size_t pos = 4;
                std::string channel = cstr_at(m.body, &pos);
                std::string payload = pos < m.body.size() ? cstr_at(m.body, &pos) : "<none>";
                notes_.push_back(channel + "|" + payload + "|" + std::to_string(read_int32(m.body, 0)));
            } else {
                pending_.push_back(m);
            }
        }
    }
    // Parses before it reads, because an earlier fill() may already have brought in the whole
    // answer. It stops at ReadyForQuery and leaves later messages in pending_. The 10 seconds
    // apply to each wait for data, not to the whole answer; when one runs out, what was collected
    // is returned without a 'Z'.
    std::vector<RawMessage> read_until_ready()
    {
        std::vector<RawMessage> out;
        for (;;) {
            parse();
            while (!pending_.empty()) {
                RawMessage m = pending_.front();
                pending_.erase(pending_.begin());
                out.push_back(m);
                if (m.type == 'Z')
                    return out;
            }
            if (!fill(10000))
                return out;
        }
    }

    int fd_ = -1;
    int pid_ = 0;
    // Received bytes that do not yet form a whole message.
    std::string in_;
    // Complete messages other than notifications, in arrival order, waiting for the next
    // read_until_ready().
    std::vector<RawMessage> pending_;
    std::vector<std::string> notes_;
};

// The suite starts one cluster for all its tests, so databases and settings made on the server
// outlive the test that made them.
class NotifyServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        cluster_ = new ClusterFixture();
        /* Eight senders, four listeners and the tests' own sessions. */
        cluster_->add_conf("max_connections = 20");
        ASSERT_TRUE(cluster_->start_and_wait()) << cluster_->log_tail();
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    static inline ClusterFixture *cluster_ = nullptr;
    std::string tag(int pid) { return std::to_string(pid); }
};

TEST_F(NotifyServer, DeliveryFollowsCommitAndTheListenersDatabase)
{
    // The database must exist before elsewhere connects to it. This temporary session closes again
    // at the end of the statement.
    ASSERT_EQ(Client(*cluster_).error_of("CREATE DATABASE notify_other"), "");
    Client self(*cluster_), other(*cluster_), elsewhere(*cluster_, "notify_other");
    ASSERT_TRUE(self.ok() && other.ok() && elsewhere.ok());

    // All three listen on the same channel name, so the database is the only thing that sets
    // elsewhere apart.
    for (Client *c : {&self, &other, &elsewhere})
        ASSERT_EQ(c->error_of("LISTEN d"), "");

    // Its own notification reaches the sender after its commit, read without a signal.
    self.run("NOTIFY d, 'own'");
    EXPECT_EQ(self.take_notes(1), (std::vector<std::string>{"d|own|" + tag(self.pid())}));
    EXPECT_EQ(other.take_notes(1), (std::vector<std::string>{"d|own|" + tag(self.pid())}));
    EXPECT_EQ(elsewhere.notes_after_quiet(), std::vector<std::string>{}) << "another database's listener";

    // Nothing before the commit; two distinct payloads in their order, a repeat once; none without payload is ""
    self.run("BEGIN");
    self.run("NOTIFY d, 'x'");
    self.run("NOTIFY d, 'y'");
    self.run("NOTIFY d, 'x'");
    self.run("NOTIFY d");
    EXPECT_EQ(other.notes_after_quiet(), std::vector<std::string>{}) << "delivered before the commit";
    self.run("COMMIT");
    std::string p = tag(self.pid());
    EXPECT_EQ(other.take_notes(3), (std::vector<std::string>{"d|x|" + p, "d|y|" + p, "d||" + p}));
    self.take_notes(3);

    // A rolled-back NOTIFY sends nothing.
    self.run("BEGIN");
    self.run("NOTIFY d, 'gone'");
    self.run("ROLLBACK");
    EXPECT_EQ(other.notes_after_quiet(), std::vector<std::string>{});
}

TEST_F(NotifyServer, ListenTakesEffectAtItsCommit)
{
    Client sender(*cluster_), listener(*cluster_);
    ASSERT_TRUE(sender.ok() && listener.ok());

    // A LISTEN that rolls back registers nothing.
    listener.run("BEGIN");
    listener.run("LISTEN r");
    listener.run("ROLLBACK");
    sender.run("NOTIFY r, 'after rollback'");
    listener.run("SELECT 1");
    EXPECT_EQ(listener.notes_after_quiet(), std::vector<std::string>{});
    // Looks at the registration itself, since silence alone would not show that the channel is
    // gone from the session's list.
    EXPECT_EQ(listener.run("SELECT count(*) FROM qx_listening_channels()"), (std::vector<std::string>{"D 0", "C SELECT 1"}));

    // A notification committed before the LISTEN committed is not delivered.
    listener.run("BEGIN");
    listener.run("LISTEN r");
    // run() returns after the sender's ReadyForQuery, so this notification is certainly committed
    // before the listener's COMMIT is sent. Had it been delivered, it would stand ahead of the
    // later one in the list compared below.
    sender.run("NOTIFY r, 'committed first'");
    listener.run("COMMIT");
    sender.run("NOTIFY r, 'committed after'");
    EXPECT_EQ(listener.take_notes(1), (std::vector<std::string>{"r|committed after|" + tag(sender.pid())}));

    // UNLISTEN stops delivery, UNLISTEN * empties the list.
    listener.run("LISTEN s");
    listener.run("UNLISTEN r");
    sender.run("NOTIFY r, 'unlistened'");
    sender.run("NOTIFY s, 'still'");
    // The notification on s doubles as an end marker: one on r was sent before it and would show
    // up in the same list.
    EXPECT_EQ(listener.take_notes(1), (std::vector<std::string>{"s|still|" + tag(sender.pid())}));
    listener.run("UNLISTEN *");
    sender.run("NOTIFY s, 'none'");
    EXPECT_EQ(listener.notes_after_quiet(), std::vector<std::string>{});

    // In a session that never listened before, an UNLISTEN in a savepoint undoes its parent's LISTEN.
    for (const char *sql : {"BEGIN", "LISTEN t", "SAVEPOINT s", "NOTIFY t, 'queued'", "UNLISTEN t", "RELEASE s",
                            "COMMIT"})
        ASSERT_EQ(sender.error_of(sql), "") << sql;
    EXPECT_EQ(sender.run("SELECT count(*) FROM qx_listening_channels()"), (std::vector<std::string>{"D 0", "C SELECT 1"}));
}

TEST_F(NotifyServer, SameNotificationInSubtransactionAndParentArrivesOnce)
{
    Client sender(*cluster_), listener(*cluster_);
    ASSERT_TRUE(sender.ok() && listener.ok());
    listener.run("LISTEN sub");
    std::string p = tag(sender.pid());

    // The statements form one transaction block, and expected lists what the listener gets in
    // queue order.
    struct Case {
        const char *what;
        std::vector<const char *> statements;
        std::vector<std::string> expected;
    };
    // In the last case ROLLBACK TO s2 discards x, queued inside s3, but leaves s2 open, so y is
    // queued there. RELEASE s1 ends s2 with it and passes y up beside m, and the commit sends m,
    // then y.
    const Case cases[] = {
        {"parent first, then a released savepoint",
         {"BEGIN", "NOTIFY sub, 'a'", "SAVEPOINT s", "NOTIFY sub, 'a'", "NOTIFY sub, 'b'", "RELEASE s", "COMMIT"},
         {"sub|a|" + p, "sub|b|" + p}},
        {"savepoint first, then the parent",
         {"BEGIN", "SAVEPOINT s", "NOTIFY sub, 'a'", "RELEASE s", "NOTIFY sub, 'a'", "COMMIT"},
         {"sub|a|" + p}},
        {"two sibling savepoints",
         {"BEGIN", "SAVEPOINT s1", "NOTIFY sub, 'a'", "RELEASE s1", "SAVEPOINT s2", "NOTIFY sub, 'a'", "RELEASE s2",
          "COMMIT"},
         {"sub|a|" + p}},
        {"a rolled-back savepoint keeps the parent's",
         {"BEGIN", "NOTIFY sub, 'a'", "SAVEPOINT s", "NOTIFY sub, 'a'", "NOTIFY sub, 'c'", "ROLLBACK TO s", "COMMIT"},
         {"sub|a|" + p}},
        {"a released savepoint's pass to a parent that queued nothing and roll back with it",
         {"BEGIN", "NOTIFY sub, 'a'", "SAVEPOINT s1", "SAVEPOINT s2", "NOTIFY sub, 'b'", "RELEASE s2", "ROLLBACK TO s1",
          "COMMIT"},
         {"sub|a|" + p}},
        {"released through levels that queued nothing",
         {"BEGIN", "NOTIFY sub, 'a'", "SAVEPOINT s1", "SAVEPOINT s2", "NOTIFY sub, 'b'", "NOTIFY sub, 'a'",
          "RELEASE s1", "COMMIT"},
         {"sub|a|" + p, "sub|b|" + p}},
        {"an inner rollback keeps a middle level's",
         {"BEGIN", "SAVEPOINT s1", "NOTIFY sub, 'm'", "SAVEPOINT s2", "SAVEPOINT s3", "NOTIFY sub, 'x'",
          "ROLLBACK TO s2", "NOTIFY sub, 'y'", "RELEASE s1", "COMMIT"},
         {"sub|m|" + p, "sub|y|" + p}},
    };
    for (const Case &c : cases) {
        for (const char *sql : c.statements)
            ASSERT_EQ(sender.error_of(sql), "") << c.what << ": " << sql;
        EXPECT_EQ(listener.take_notes(c.expected.size()), c.expected) << c.what;
        // A duplicate would arrive after the expected ones and show here; draining it also keeps
        // it out of the next case.
        EXPECT_EQ(listener.notes_after_quiet(200ms), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(NotifyServer, ArgumentErrorsAndLimits)
{
    Client c(*cluster_);
    ASSERT_TRUE(c.ok());
    // The strings sit on both sides of each limit: 63 and 7999 bytes are accepted, 64 and 8000 are
    // refused.
    std::string c63(63, 'c'), c64(64, 'c'), p7999(7999, 'p'), p8000(8000, 'p');
    struct Case {
        std::string sql;
        std::string error;
    };
    // A NULL channel is refused like an empty one, while a NULL payload is accepted.
    const Case cases[] = {
        {"SELECT qx_notify('" + c63 + "', '" + p7999 + "')", ""},
        {"SELECT qx_notify('" + c64 + "', 'p')", "22023 channel name too long"},
        {"SELECT qx_notify('c', '" + p8000 + "')", "22023 payload string too long"},
        {"SELECT qx_notify('', 'p')", "22023 channel name cannot be empty"},
        {"SELECT qx_notify(NULL, 'p')", "22023 channel name cannot be empty"},
        {"SELECT qx_notify('c', NULL)", ""},
        {"NOTIFY c, '" + p7999 + "'", ""},
        {"NOTIFY c, '" + p8000 + "'", "22023 payload string too long"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(c.error_of(k.sql), k.error) << k.sql.substr(0, 60);

    // The longest channel and payload travel whole.
    Client l(*cluster_);
    l.run("LISTEN " + c63);
    c.run("SELECT qx_notify('" + c63 + "', '" + p7999 + "')");
    // With its zero bytes the body is 4 + 64 + 8000 = 8068 bytes, so this also checks that parse()
    // puts together a message that may arrive in pieces.
    EXPECT_EQ(l.take_notes(1), (std::vector<std::string>{c63 + "|" + p7999 + "|" + tag(c.pid())}));
}

TEST_F(NotifyServer, DiscardAll)
{
    Client c(*cluster_);
    ASSERT_TRUE(c.ok());
    // In a block it is refused; a failure later in its transaction takes the settings and unlisten back.
    c.run("BEGIN");
    EXPECT_EQ(c.error_of("DISCARD ALL"), "25001 DISCARD ALL cannot run inside a transaction block");
    c.run("ROLLBACK");
    c.run("LISTEN kept");
    c.run("SET datestyle = 'German'");
    // Both statements travel in one Query message and share its transaction, so the division by
    // zero rolls everything back. The next two checks find the channel and the datestyle as they
    // were.
    EXPECT_NE(c.error_of("DISCARD ALL; SELECT 1/0"), "");
    EXPECT_EQ(c.run("SELECT * FROM qx_listening_channels()"), (std::vector<std::string>{"D kept", "C SELECT 1"}));
    EXPECT_EQ(c.run("SHOW datestyle"), (std::vector<std::string>{"D German, DMY", "C SHOW"}));

    // A statement prepared by a Parse message, a portal left open by Bind, a temporary table.
    MessageBuilder parse, bind, sync;
    parse.str("kept_stmt").str("SELECT 1").int16(0);
    // The three zero counts stand for no parameter format codes, no parameters and no result
    // format codes.
    bind.str("kept_portal").str("kept_stmt").int16(0).int16(0).int16(0);
    EXPECT_EQ(c.exchange(parse.message('P') + bind.message('B') + sync.message('S')),
              (std::vector<std::string>{"1 0", "2 0"}));
    c.run("CREATE TEMP TABLE discard_me (a int)");
    EXPECT_EQ(c.error_of("DISCARD ALL"), "");
    MessageBuilder execute, describe;
    execute.str("kept_portal").int32(0);
    // 'S' asks for a prepared statement; 'P' would name a portal.
    describe.int8('S').str("kept_stmt");
    // The first 7 characters are "E " and the SQLSTATE: 34000 is an unknown cursor name, and 26000
    // below an unknown prepared statement.
    EXPECT_EQ(c.exchange(execute.message('E') + sync.message('S'))[0].substr(0, 7), "E 34000");
    EXPECT_EQ(c.exchange(describe.message('D') + sync.message('S'))[0].substr(0, 7), "E 26000");
    EXPECT_EQ(c.run("SELECT * FROM qx_listening_channels()"), (std::vector<std::string>{"C SELECT 0"}));
    EXPECT_EQ(c.run("SHOW datestyle"), (std::vector<std::string>{"D ISO, MDY", "C SHOW"}));
    EXPECT_EQ(c.run("SELECT count(*) FROM qx_class WHERE relname = 'discard_me'"),
              (std::vector<std::string>{"D 0", "C SELECT 1"}));
}

TEST_F(NotifyServer, ManySendersAndListenersEachNotificationExactlyOnceInCommitOrder)
{
    constexpr int kSenders = 8, kListeners = 4;
    const auto kRunFor = 60s;
    std::vector<std::unique_ptr<Client>> listeners;
    for (int i = 0; i < kListeners; i++) {
        listeners.push_back(std::make_unique<Client>(*cluster_));
        ASSERT_TRUE(listeners.back()->ok());
        // Listeners 0 and 1 on channel a, 2 on b, 3 on both.
        if (i != 2)
            listeners.back()->run("LISTEN a");
        if (i >= 2)
            listeners.back()->run("LISTEN b");
    }
    // Each thread writes its own element alone, and the main thread reads the counts after it has
    // seen running at 0. The atomic decrement at the end of each thread makes those last writes
    // visible to it.
    std::vector<int> sent(kSenders, 0);
    std::vector<std::thread> threads;
    std::atomic<int> running{kSenders};
    auto stop_at = std::chrono::steady_clock::now() + kRunFor;
    for (int s = 0; s < kSenders; s++) {
        threads.emplace_back([s, &sent, &running, stop_at] {
            Client c(*cluster_);
            while (c.ok() && std::chrono::steady_clock::now() < stop_at) {
                // The payload holds the sender and its running number, such as "s3:17". The number
                // advances after a successful NOTIFY, so what a sender commits is numbered from 0
                // without gaps.
                std::string payload = "s" + std::to_string(s) + ":" + std::to_string(sent[s]);
                if (c.error_of("NOTIFY " + std::string(s % 2 == 0 ? "a" : "b") + ", '" + payload + "'") != "")
                    break;
                sent[s]++;
            }
            running--;
        });
    }
    // Read while they send, so that no socket buffer fills.
    std::vector<std::vector<std::string>> got(kListeners);
    // Even senders use channel a and odd ones b. If each of the 8 sent 10, listeners 0, 1 and 2
    // would expect 40 and listener 3 would expect 80. The sum is final once all senders have
    // stopped.
    auto expected_count = [&](int i) {
        int n = 0;
        for (int s = 0; s < kSenders; s++)
            if ((s % 2 == 0 && i != 2) || (s % 2 == 1 && i >= 2))
                n += sent[s];
        return n;
    };
    // The zero time point means not set yet. The 30 seconds of grace start when the last sender is
    // seen to have finished, not with the test.
    std::chrono::steady_clock::time_point give_up{};
    for (;;) {
        for (int i = 0; i < kListeners; i++)
            for (std::string &n : listeners[i]->take_notes(1, 20ms))
                got[i].push_back(n);
        if (running == 0) {
            if (give_up == std::chrono::steady_clock::time_point{})
                give_up = std::chrono::steady_clock::now() + 30s;
            bool all = true;
            // The comparison is >= so that a duplicate cannot keep the loop running; the exact
            // count is checked after it.
            for (int i = 0; i < kListeners; i++)
                all = all && (int) got[i].size() >= expected_count(i);
            if (all || std::chrono::steady_clock::now() > give_up)
                break;
        }
    }
    for (std::thread &t : threads)
        t.join();
    // Without this, a sender that failed at once would lower the expected counts to match and go
    // unnoticed.
    for (int s = 0; s < kSenders; s++)
        EXPECT_GT(sent[s], 0) << "sender " << s;
    for (int i = 0; i < kListeners; i++) {
        for (std::string &n : listeners[i]->notes_after_quiet())
            got[i].push_back(n);
        EXPECT_EQ((int) got[i].size(), expected_count(i)) << "listener " << i;
        std::set<std::string> seen;
        std::map<std::string, int> next_of_sender;
        for (const std::string &n : got[i]) {
            EXPECT_TRUE(seen.insert(n).second) << "twice: " << n;
            // The channel is one letter, so the payload starts at offset 2: "a|s3:17|4711" gives
            // s3:17, then sender s3 and number 17.
            std::string payload = n.substr(2, n.find('|', 2) - 2);
            std::string sender = payload.substr(0, payload.find(':'));
            int seq = std::stoi(payload.substr(payload.find(':') + 1));
            // Order is checked per sender. A sender not met before starts at 0 in the map, so a
            // missing first notification fails too. Going on from seq + 1 reports a gap once, not
            // for every later entry.
            EXPECT_EQ(seq, next_of_sender[sender]) << "out of order for " << sender << " at listener " << i;
            next_of_sender[sender] = seq + 1;
        }
    }
    int total = 0;
    for (int n : sent)
        total += n;
    RecordProperty("notifications_sent", total);
    printf("stress: %d notifications committed by %d senders in 60 s\n", total, kSenders);
}

} // namespace
