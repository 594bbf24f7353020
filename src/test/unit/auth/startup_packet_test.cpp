// The start-up packet a new backend reads: its length limits, SSL and
// protocol negotiation, the name/value layout, and what the port keeps.
#include "corvex.h"

#include "auth/startup_child.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "nodes/list.h"
#include "qxmaster/backend_startup.h"
#include "qxmaster/qxmaster.h"
#include "replication/walsender.h"
#include "support/raw_protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

// Both settings are changed only in the set-up callbacks handed to run_backend_step: the namespace
// switch in UserNamespaceRewritesTheUserName, the timeout for the silent client of
// BackendInitialize.
extern bool Db_user_namespace;
extern int AuthenticationTimeout;

namespace {

// The step: ProcessStartupPacket, and on success what the port now holds.
std::string read_packet(ClientPort *port)
{
    // A fatal refusal ends the process inside this call, so the function gives a result only when
    // the call returns. That is how the tests tell the two kinds of refusal apart: "rc=-1" for a
    // return, an empty result for an exit.
    int rc = ProcessStartupPacket(port, false);
    if (rc != 0)
        return "rc=" + std::to_string(rc);
    std::string line = "user=" + std::string(port->user) + " database=" + port->database;
    if (port->startup_options != nullptr)
        line += " options=" + std::string(port->startup_options);
    // The list holds names and values as separate items in turn, so joining every item with a
    // space turns the pair DateStyle, ISO into " DateStyle ISO". Repeated names stay visible, in
    // the order they arrived.
    for (ListItem *item = list_head(port->startup_settings); item != nullptr; item = lnext(item))
        line += std::string(" ") + (const char *) lfirst(item);
    // The replication choice is kept in a global flag and not in the port, so it is read
    // separately here.
    if (am_walsender)
        line += " walsender";
    return line;
}

// The first error message the client received, as "E <sqlstate> <message>", or "" without one.
std::string client_error(const std::string &sent)
{
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test;
    // an "E " further inside a message does not count.
    for (const std::string &line : message_table(sent))
        if (line.rfind("E ", 0) == 0)
            return line;
    return "";
}

TEST(StartupPacket, LengthLimitsAreReadOrClosedWithoutReply)
{
    // A 3.0 packet padded by a setting to exactly the total length wanted.
    // A 3.0 packet padded by one setting to exactly the total length wanted.
    const std::string pad(10004 - startup_packet({{"user", "u"}, {"x", ""}}).size(), 'v');
    // The third argument of raw_packet sets the length word by hand. The length counts itself and
    // the protocol code, 4 bytes each, so a body of 10005 - 8 = 9997 bytes really has the length
    // 10005 it announces. The cases stand just outside the limits at 7 and 10005, and on the upper
    // limit at 10004.
    struct Case {
        std::string packet;
        std::string result;
        bool logged_invalid_length;
    } cases[] = {
        {raw_packet(3u << 16, "", 7), "rc=-1", true},
        {raw_packet(3u << 16, std::string(10005 - 8, 'a'), 10005), "rc=-1", true},
        {startup_packet({{"user", "u"}, {"x", pad}}), "user=u database=u x " + pad, false},
    };
    // Guards the padding arithmetic: should startup_packet lay out its pairs differently, the
    // third case would slip off the limit and still pass without testing it.
    ASSERT_EQ(cases[2].packet.size(), 10004u);
    for (const Case &c : cases) {
        ChildOutcome out = run_backend_step(c.packet, read_packet);
        // EXPECT_TRUE with a shortened text is used because EXPECT_EQ would print both strings of
        // about 10000 characters on a failure.
        EXPECT_TRUE(out.result == c.result) << out.result.substr(0, 80);
        EXPECT_EQ(out.sent, "") << "no reply to a refused length";
        EXPECT_EQ(out.log.find("invalid length of startup packet") != std::string::npos, c.logged_invalid_length)
            << out.log;
    }
    // Length 8 is read: an SSL request is exactly 8 bytes and gets its answer.
    ChildOutcome ssl = run_backend_step(raw_packet(NEGOTIATE_SSL_CODE, "") + startup_packet({{"user", "u"}}),
                                        read_packet);
    // The request has only the length word and the code, with no body. After the answer the same
    // call goes on to read the real start-up packet from the same input, so one call returns the
    // user.
    EXPECT_EQ(ssl.result, "user=u database=u");
    EXPECT_EQ(ssl.sent, "N");
}

TEST(StartupPacket, EndOfInputIsLoggedOnlyBeforeSsl)
{
    // The count of 2 is needed: built from the literal alone, the string would stop at its first
    // zero byte and be empty. Two bytes are half a length word, so the input ends before any
    // length is known.
    ChildOutcome early = run_backend_step(std::string("\0\0", 2), read_packet);
    EXPECT_EQ(early.result, "rc=-1");
    EXPECT_NE(early.log.find("incomplete startup packet"), std::string::npos);

    // Here the input ends exactly between two packets, after the SSL request was answered. The
    // return code is the same as for the early end, but nothing may be logged.
    ChildOutcome after_ssl = run_backend_step(raw_packet(NEGOTIATE_SSL_CODE, ""), read_packet);
    EXPECT_EQ(after_ssl.result, "rc=-1");
    EXPECT_EQ(after_ssl.sent, "N");
    EXPECT_EQ(after_ssl.log.find("incomplete startup packet"), std::string::npos) << after_ssl.log;

    // A body shorter than its length word.
    ChildOutcome short_body = run_backend_step(raw_packet(3u << 16, "user", 40), read_packet);
    // The packet has 4 + 4 + 4 = 12 bytes and announces 40. As 40 lies within the length limits,
    // the refusal comes from the missing bytes and not from the length check.
    EXPECT_EQ(short_body.result, "rc=-1");
    EXPECT_NE(short_body.log.find("incomplete startup packet"), std::string::npos);
}

TEST(StartupPacket, FatalRefusalsReachTheClient)
{
    // A well-formed body is name, zero, value, zero, then one more zero: "user" and "u" make 4 + 1
    // + 1 + 1 + 1 = 8 bytes. Seven bytes lack the terminator and nine have one too many, and both
    // are refused. The explicit counts keep the zero bytes in the strings. In the first case the
    // second SSL request is no longer taken as a request: its code is read as a version, upper 16
    // bits 1234 and lower 5679. An expected text starting with "NE" means the SSL answer followed
    // by the error.
    struct Case {
        std::string packet;
        std::string error;
    } cases[] = {
        {raw_packet(NEGOTIATE_SSL_CODE, "") + raw_packet(NEGOTIATE_SSL_CODE, ""),
         "NE 0A000 unsupported frontend protocol 1234.5679: server supports 1.0 to 3.0"},
        {raw_packet((3u << 16) | 1, std::string("user\0u\0\0", 8)),
         "E 0A000 unsupported frontend protocol 3.1: server supports 1.0 to 3.0"},
        {raw_packet(4u << 16, std::string("user\0u\0\0", 8)),
         "E 0A000 unsupported frontend protocol 4.0: server supports 1.0 to 3.0"},
        {raw_packet(3u << 16, std::string("user\0u\0", 7)),
         "E 08P01 invalid startup packet layout: expected terminator as last byte"},
        {raw_packet(3u << 16, std::string("user\0u\0\0\0", 9)),
         "E 08P01 invalid startup packet layout: expected terminator as last byte"},
        // A name whose value would start at the end of the body ends the walk short of the terminator.
        {raw_packet(3u << 16, std::string("user\0u\0x\0", 9)),
         "E 08P01 invalid startup packet layout: expected terminator as last byte"},
        {startup_packet({{"database", "d"}}), "E 28000 no Corvex user name specified in startup packet"},
        {startup_packet({{"user", ""}}), "E 28000 no Corvex user name specified in startup packet"},
        {startup_packet({{"user", "u"}, {"replication", "maybe"}}),
         "E 22023 invalid value for boolean option \"replication\""},
    };
    for (const Case &c : cases) {
        ChildOutcome out = run_backend_step(c.packet, read_packet);
        // An empty result together with status 1 shows that the process ended inside
        // ProcessStartupPacket, before read_packet could build its line.
        EXPECT_EQ(out.result, "") << c.error;
        EXPECT_EQ(out.status, 1) << c.error;
        // The answer to an SSL request comes before the first message.
        bool ssl_answer = c.error[0] == 'N';
        // The flag serves as a length, 0 or 1. The SSL answer is a bare byte without a length
        // word, so it must be cut off before the rest is parsed as messages; the next line puts it
        // back in front for the comparison.
        EXPECT_EQ(out.sent.substr(0, ssl_answer), ssl_answer ? "N" : "");
        EXPECT_EQ((ssl_answer ? "N" : "") + client_error(out.sent.substr(ssl_answer)), c.error);
    }
    // A false replication value is an ordinary connection; a true one is served by a WAL sender.
    EXPECT_EQ(run_backend_step(startup_packet({{"user", "u"}, {"replication", "of"}}), read_packet).result,
              "user=u database=u");
    // The replication pair is used up by the negotiation: it sets the flag and does not show up
    // among the settings in the result.
    ChildOutcome repl = run_backend_step(startup_packet({{"user", "u"}, {"replication", "on"}}), read_packet);
    EXPECT_EQ(repl.result, "user=u database=u walsender");
    EXPECT_EQ(repl.sent, "");
}

TEST(StartupPacket, PairsFillThePort)
{
    std::string name70(70, 'n');
    // A missing or empty database takes the user's name. For a repeated user or database the last
    // one wins, while other settings are all kept. Names are cut to 63 bytes: 70 and 64 bytes
    // become 63, and a name of exactly 63 is left whole.
    struct Case {
        std::string packet;
        std::string result;
    } cases[] = {
        {startup_packet({{"user", "alice"}}), "user=alice database=alice"},
        {startup_packet({{"user", "alice"}, {"database", ""}}), "user=alice database=alice"},
        {startup_packet({{"user", "a"}, {"database", "d1"}, {"user", "b"}, {"database", "d2"}}),
         "user=b database=d2"},
        {startup_packet({{"user", "a"}, {"options", "-c x=1"}, {"DateStyle", "ISO"}, {"DateStyle", "SQL"}}),
         "user=a database=a options=-c x=1 DateStyle ISO DateStyle SQL"},
        {startup_packet({{"user", name70}, {"database", std::string(64, 'd')}}),
         "user=" + std::string(63, 'n') + " database=" + std::string(63, 'd')},
        {startup_packet({{"user", std::string(63, 'n')}}),
         "user=" + std::string(63, 'n') + " database=" + std::string(63, 'n')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_backend_step(c.packet, read_packet).result, c.result);
}

TEST(StartupPacket, OldProtocolRecordFieldsAreCutToTheirSizes)
{
    // Builds a protocol 2.5 record with the database at byte 0, the user at 64 and the options at
    // 96. Each replace overwrites as many bytes as it inserts, so the body stays at 288 bytes, or
    // 296 with the 8 in front. The total cuts the record short and must be at least 8, since the
    // subtraction is unsigned.
    auto record = [](const std::string &db, const std::string &user, const std::string &options, size_t total) {
        std::string body(288, '\0');
        body.replace(0, db.size(), db);
        body.replace(64, user.size(), user);
        body.replace(96, options.size(), options);
        return raw_packet((2u << 16) | 5, body.substr(0, total - 8));
    };
    // In the second case 32 + 4 bytes are written from byte 64, so "opts" lands at 96, the first
    // byte of the options. With the total of 80 the body is 72 bytes long and ends 8 bytes into
    // the user field, enough for "bob". Options are never null for this protocol, so an empty
    // "options=" is printed.
    struct Case {
        std::string packet;
        std::string result;
    } cases[] = {
        {record("db", "bob", "-d 1", 296), "user=bob database=db options=-d 1"},
        // A user filled to its last byte runs into the options field and is cut back.
        {record("", std::string(32, 'u') + "opts", "", 296), "user=" + std::string(32, 'u') + " database=" +
                                                                std::string(32, 'u') + " options=opts"},
        // A shorter record reads as zeros.
        {record("db", "bob", "", 80), "user=bob database=db options="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_backend_step(c.packet, read_packet).result, c.result);
}

TEST(StartupPacket, UserNamespaceRewritesTheUserName)
{
    // A name gets "@" and the database appended unless it ends in "@", in which case only that
    // last character is dropped. An "@" in the middle has no such effect: "a@b" becomes "a@b@db".
    struct Case {
        std::string user;
        std::string result;
    } cases[] = {
        {"alice", "user=alice@db database=db"},
        {"admin@", "user=admin database=db"},
        {"a@b", "user=a@b@db database=db"},
        {"@", "user= database=db"},
    };
    for (const Case &c : cases) {
        ChildOutcome out = run_backend_step(startup_packet({{"user", c.user}, {"database", "db"}}), read_packet,
                                            [](ClientPort *) { Db_user_namespace = true; });
        EXPECT_EQ(out.result, c.result) << c.user;
    }
}

TEST(StartupPacket, AdmissionRefusalsComeAfterThePacket)
{
    // The state is put into the port beforehand, and the step is still only ProcessStartupPacket,
    // so the refusals come from that call. AdmitWaitBackup passes here just like AdmitOk.
    struct Case {
        AdmissionState state;
        std::string error;
    } cases[] = {
        {AdmitStartup, "E 57P03 the database system is starting up"},
        {AdmitShutdown, "E 57P03 the database system is shutting down"},
        {AdmitRecovery, "E 57P03 the database system is in recovery mode"},
        {AdmitTooMany, "E 53300 sorry, too many clients already"},
        {AdmitOk, ""},
        {AdmitWaitBackup, ""},
    };
    for (const Case &c : cases) {
        AdmissionState state = c.state;
        ChildOutcome out = run_backend_step(startup_packet({{"user", "u"}}), read_packet,
                                            [state](ClientPort *port) { port->admission_state = state; });
        EXPECT_EQ(client_error(out.sent), c.error);
        EXPECT_EQ(out.result, c.error.empty() ? "user=u database=u" : "");
    }
}

} // namespace

namespace {

// A child standing in for a running backend: it leads its own process group and waits to be signalled.
pid_t start_target()
{
    pid_t pid = fork();
    if (pid == 0) {
        // With a session of its own the child's pid is also its process group id, so a signal sent
        // to that group reaches neither the test runner nor its other children.
        setsid();
        // The child must never get back into the test code. pause returns after a handled signal,
        // hence the loop; a signal with its default action, such as SIGINT, ends the process.
        for (;;)
            pause();
    }
    return pid;
}

// The supervisor's child table as the cancel child inherits it: the target and a sibling.
std::function<void(ClientPort *)> with_children(pid_t target, long key)
{
    // The pid and key are captured by value because the callback runs after this function has
    // returned.
    return [target, key](ClientPort *) {
        for (auto [pid, k] : {std::pair<pid_t, long>{target, key}, {target + 100000, 7}}) {
            auto *entry = (ChildEntry *) malloc(sizeof(ChildEntry));
            *entry = ChildEntry{};
            entry->pid = pid;
            entry->cancel_key = k;
            entry->child_slot = 1;
            AddChildEntry(entry);
        }
    };
}

std::string cancel_packet(pid_t pid, uint32_t key)
{
    // Pid and key travel as two 32-bit words in network byte order, which makes a body of 8 bytes
    // and a packet of 16.
    uint32_t words[2] = {htonl((uint32_t) pid), htonl(key)};
    return raw_packet(CANCEL_REQUEST_CODE, std::string((const char *) words, 8));
}

// The target's fate a moment after the request: "running", or how it ended.
std::string target_state(pid_t pid)
{
    int status = 0;
    // Polls for at most 30 x 10 ms, about 0.3 s. A signalled target is reported as soon as it is
    // seen, while "running" always costs the full wait.
    for (int i = 0; i < 30; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exited";
        usleep(10000);
    }
    // A target that survived is killed and reaped here, so every path leaves no process behind.
    // The function can therefore be called only once for each target.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "running";
}

TEST(CancelRequest, OnlyTheRightKeySignalsTheBackend)
{
    // The top bit is set, so the key does not fit a signed 32-bit integer and the comparison is
    // also tried with such a value.
    const uint32_t key = 0x9e3779b9u;
    // The wrong key differs in its lowest bit only, so the whole key has to match. The unknown
    // process comes with the right key, which must not help it.
    struct Case {
        const char *name;
        bool same_pid;
        uint32_t key;
        std::string log;
        std::string state;
    } cases[] = {
        {"right key", true, key, "processing cancel request: sending SIGINT to process", "signal 2"},
        {"wrong key", true, key ^ 1, "wrong key in cancel request for process ", "running"},
        {"unknown process", false, key, " in cancel request did not match any process", "running"},
    };
    for (const Case &c : cases) {
        pid_t target = start_target();
        // The offset of 200000 avoids both table entries, the target itself and the sibling at
        // target + 100000.
        pid_t named = c.same_pid ? target : target + 200000;
        ChildOutcome out = run_backend_step(cancel_packet(named, c.key), read_packet, with_children(target, key));
        // A cancel request never becomes a session, so the return code is -1 even when the signal
        // was sent; only the log and the target's fate tell the cases apart.
        EXPECT_EQ(out.result, "rc=-1") << c.name;
        EXPECT_EQ(out.sent, "") << c.name << ": a cancel request gets no answer";
        EXPECT_NE(out.log.find(c.log), std::string::npos) << c.name << "\n" << out.log;
        if (!c.same_pid || c.key != key) {
            EXPECT_EQ(out.log.find("sending SIGINT"), std::string::npos) << c.name;
        }
        EXPECT_EQ(target_state(target), c.state) << c.name;
    }
}

TEST(ForkFailure, ClientGetsTheOldProtocolErrorText)
{
    int sv[2];
    // A socket pair lets the test read what the port's side writes. The port is otherwise zeroed:
    // the descriptor is all the function is given.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ClientPort port{};
    port.socket_fd = sv[0];
    report_fork_failure_to_client(&port, EAGAIN);
    char buf[1100];
    ssize_t n = read(sv[1], buf, sizeof(buf));
    ASSERT_GT(n, 0);
    std::string expected = std::string("Ecould not fork new process for connection: ") + strerror(EAGAIN) + "\n";
    // The old format is the letter E, the text, a newline and a zero byte, with no length word.
    // The string is built with the count read so that the final zero takes part in the comparison.
    EXPECT_EQ(std::string(buf, (size_t) n), expected + '\0');
    close(sv[0]);
    close(sv[1]);
}

} // namespace

namespace {

TEST(BackendInitialize, ReadsThePacketOrEndsAtTheTimeout)
{
    // BackendInitialize returns only after a packet was accepted, so the line below describes a
    // child that is ready to go on. In the other two cases the process ends inside the call and
    // the result stays empty.
    auto init = [](ClientPort *port) {
        BackendInitialize(port);
        sigset_t mask;
        // With a null new set the call changes nothing and only fetches the current mask.
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        return "user=" + std::string(port->user) + " database=" + port->database +
               " host=" + port->remote_host_text + (getsid(0) == getpid() ? " session leader" : "") +
               (sigismember(&mask, SIGTERM) ? " signals blocked" : "");
    };
    // The supervisor fills the signal sets at its start.
    ChildOutcome ok = run_backend_step(startup_packet({{"user", "alice"}, {"database", "db"}}), init,
                                       [](ClientPort *) { zqinitmask(); });
    EXPECT_EQ(ok.result, "user=alice database=db host=[local] session leader signals blocked") << ok.log;

    // A packet that is not complete: the child ends quietly with status 0.
    ChildOutcome bad = run_backend_step(raw_packet(3u << 16, "", 7), init);
    // ProcessStartupPacket alone returned -1 for this same packet; here BackendInitialize turns
    // that into an exit. Status 0 sets it apart from the timeout below, which gives 1.
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.result, "");

    // A client that sends nothing and keeps the connection open: ended by the timer with status 1.
    auto start = std::chrono::steady_clock::now();
    ChildOutcome silent = run_backend_step("", init, [](ClientPort *) { AuthenticationTimeout = 1; },
                                           [](const std::string &) { return std::string(); });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.result, "");
    EXPECT_EQ(silent.sent, "");
    // The timeout is 1 s. The lower bound shows that the child really waited and did not stop at
    // an early end of input; the wide upper bound leaves room for a slow machine.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 8.0);
}

} // namespace
