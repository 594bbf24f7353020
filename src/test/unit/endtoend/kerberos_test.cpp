// The krb5 and gss methods against a Kerberos KDC of the test: a private
// realm TEST.LOCAL in a scratch directory, the service key of
// corvex/localhost in the server's key table, a ticket for alice in a cache
// of the test. qxsh logs in with the ticket; a raw client shows the
// exchange's messages; a client of the Kerberos library's own application
// exchange tries the krb5 method.
#include "qx_config.h"

#include "cluster_programs.h"

#include "support/outside_server.h"

#include <gtest/gtest.h>

#ifdef USE_GSSAPI
#include <gssapi/gssapi.h>
#endif
#ifdef USE_KRB5
#include <krb5.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace endtoend;
namespace os = outside_server;

// The realm: its KDC, keys and the client's ticket cache.
struct Realm {
    ScratchDir dir;
    int port = 0;
    pid_t kdc = -1;
    std::string why_not;
    std::vector<std::string> env; // KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME

    std::string path(const std::string &name) const { return dir / name; }

    Realm()
    {
        std::string kdb5_util = os::find_program({"/usr/sbin/kdb5_util"});
        std::string kadmin = os::find_program({"/usr/sbin/kadmin.local"});
        std::string krb5kdc = os::find_program({"/usr/sbin/krb5kdc"});
        std::string kinit = os::find_program({"/usr/bin/kinit"});
        if (kdb5_util.empty() || kadmin.empty() || krb5kdc.empty() || kinit.empty()) {
            why_not = "the Kerberos KDC programs are not installed (packages krb5-kdc, krb5-admin-server, krb5-user)";
            return;
        }
        chmod(dir.path().c_str(), 0755);
        os::give_to_server_account(dir.path());
        port = os::free_loopback_port();
        std::string p = std::to_string(port);
        write("krb5.conf", "[libdefaults]\n default_realm = TEST.LOCAL\n dns_lookup_kdc = false\n"
                           " dns_lookup_realm = false\n rdns = false\n dns_canonicalize_hostname = false\n"
                           " udp_preference_limit = 1\n"
                           "[realms]\n TEST.LOCAL = {\n  kdc = 127.0.0.1:" + p + "\n }\n"
                           "[domain_realm]\n localhost = TEST.LOCAL\n");
        write("kdc.conf", "[kdcdefaults]\n kdc_ports = " + p + "\n kdc_tcp_ports = " + p + "\n"
                          "[realms]\n TEST.LOCAL = {\n  database_name = " + path("principal") + "\n"
                          "  key_stash_file = " + path("stash") + "\n  acl_file = " + path("kadm5.acl") + "\n"
                          "  kdc_ports = " + p + "\n  kdc_tcp_ports = " + p + "\n }\n"
                          "[logging]\n kdc = FILE:" + path("kdc.log") + "\n");
        write("kadm5.acl", "");
        env = {"KRB5_CONFIG=" + path("krb5.conf"), "KRB5_KDC_PROFILE=" + path("kdc.conf"),
               "KRB5CCNAME=FILE:" + path("alice.cc")};
        std::string log = path("setup.log");
        auto kadmin_q = [&](const std::string &q) { return os::run({kadmin, "-q", q}, env, log) == 0; };
        if (os::run({kdb5_util, "create", "-s", "-r", "TEST.LOCAL", "-P", "master-key-pw"}, env, log) != 0 ||
            !kadmin_q("addprinc -randkey alice") || !kadmin_q("addprinc -randkey corvex/localhost") ||
            !kadmin_q("addprinc -randkey other/localhost") ||
            !kadmin_q("ktadd -k " + path("alice.keytab") + " alice") ||
            !kadmin_q("ktadd -k " + path("server.keytab") + " corvex/localhost") ||
            !kadmin_q("ktadd -k " + path("wrong.keytab") + " other/localhost")) {
            why_not = "setting up the realm failed: " + os::read_file(log);
            return;
        }
        kdc = os::start({krb5kdc, "-n"}, env, path("krb5kdc.out"));
        if (!os::wait_for_tcp(port, kdc)) {
            why_not = "krb5kdc did not start: " + os::read_file(path("krb5kdc.out")) + os::read_file(path("kdc.log"));
            os::stop(kdc);
            kdc = -1;
            return;
        }
        if (os::run({kinit, "-k", "-t", path("alice.keytab"), "alice"}, env, log) != 0)
            why_not = "kinit failed: " + os::read_file(log);
    }
    ~Realm() { os::stop(kdc); }

    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name)) << text;
        chmod(path(name).c_str(), 0644);
    }
    // Sets the realm's variables in this process too (the server and the library calls here inherit them).
    void export_env() const
    {
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
    }
};

const char *hba_rules = "local all all trust\n"
                        "host d_ok all 127.0.0.1/32 gss include_realm=0 krb_realm=TEST.LOCAL\n"
                        "host d_other all 127.0.0.1/32 gss include_realm=0 krb_realm=OTHER\n"
                        "host d_caseins all 127.0.0.1/32 gss include_realm=0 krb_realm=test.local\n"
                        "host d_map all 127.0.0.1/32 gss include_realm=1 map=m\n"
                        "host d_krb5 all 127.0.0.1/32 krb5 include_realm=0 krb_realm=TEST.LOCAL krb_server_hostname=localhost\n";

class Kerberos : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        realm_ = new Realm();
        if (!realm_->why_not.empty())
            return;
        realm_->export_env();
        cluster_ = new Cluster();
        Outcome made = cluster_->mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        std::ofstream(cluster_->root() + "/data/qx_hba.conf", std::ios::trunc) << hba_rules;
        std::ofstream(cluster_->root() + "/data/qx_ident.conf", std::ios::trunc) << "m /^(.*)@TEST\\.LOCAL$ \\1\n";
        std::ofstream(cluster_->root() + "/data/corvex.conf", std::ios::app)
            << "krb_server_keyfile = 'FILE:" << realm_->path("server.keytab") << "'\n"
            << "krb_caseins_users = on\nlog_min_messages = debug2\n";
        start();
        for (const char *sql : {"CREATE ROLE alice LOGIN", "CREATE DATABASE d_ok", "CREATE DATABASE d_other",
                                "CREATE DATABASE d_caseins", "CREATE DATABASE d_map", "CREATE DATABASE d_krb5"}) {
            Outcome o = cluster_->qxsh({"-X", "-d", "template1", "-c", sql});
            ASSERT_EQ(o.status, 0) << sql << o.err;
        }
    }
    static void TearDownTestSuite()
    {
        if (cluster_ != nullptr) {
            cluster_->ctl({"stop", "-m", "immediate", "-w"});
            cluster_->forget_started();
        }
        delete cluster_;
        cluster_ = nullptr;
        delete realm_;
        realm_ = nullptr;
    }
    static void start()
    {
        Outcome started = cluster_->ctl({"start", "-w", "-l", cluster_->root() + "/server.log", "-o",
                                         "-p " + std::to_string(cluster_->port()) + " -k " + cluster_->root() +
                                             " -c listen_addresses=127.0.0.1"});
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_->log();
    }
    void SetUp() override
    {
        if (!realm_->why_not.empty())
            GTEST_SKIP() << realm_->why_not;
    }
    // qxsh over TCP to localhost as alice, with the ticket.
    static Outcome qxsh_as_alice(const std::string &db, const char *sql)
    {
        return cluster_->qxsh({"-X", "-A", "-t", "-w", "-h", "localhost", "-U", "alice", "-d", db, "-c", sql},
                              realm_->env);
    }
    static inline Realm *realm_ = nullptr;
    static inline Cluster *cluster_ = nullptr;
};

TEST_F(Kerberos, QxshLogsInWithATicket)
{
    struct Case {
        const char *db;
        bool ok;
        std::string log;
    } cases[] = {
        {"d_ok", true, ""},
        {"d_other", false, "GSSAPI realm (TEST.LOCAL) and configured realm (OTHER) don't match"},
        {"d_caseins", true, ""},
        {"d_map", true, ""},
    };
    for (const Case &c : cases) {
        size_t before = cluster_->log().size();
        Outcome o = qxsh_as_alice(c.db, "select current_user");
        if (c.ok) {
            EXPECT_EQ(o.status, 0) << c.db << o.err << cluster_->log().substr(before);
            EXPECT_EQ(o.out, "alice\n") << c.db;
        } else {
            EXPECT_NE(o.status, 0) << c.db;
            EXPECT_NE(o.err.find("GSSAPI authentication failed for user \"alice\""), std::string::npos) << o.err;
            EXPECT_NE(cluster_->log().find(c.log, before), std::string::npos) << c.db << cluster_->log().substr(before);
        }
    }
    // Without a ticket there is nothing to log in with.
    Outcome none = cluster_->qxsh({"-X", "-A", "-t", "-w", "-h", "localhost", "-U", "alice", "-d", "d_ok", "-c",
                                   "select 1"},
                                  {realm_->env[0], "KRB5CCNAME=FILE:" + realm_->path("no-such.cc")});
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.err.find("GSSAPI continuation error"), std::string::npos) << none.err;
}

// A raw client on TCP: the start-up packet, then what the exchange sends.
class RawClient {
  public:
    explicit RawClient(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t) port);
        if (connect(fd_, (struct sockaddr *) &a, sizeof(a)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }
    void startup(int major, const std::string &user, const std::string &db)
    {
        std::string body;
        put32(body, major << 16);
        if (major == 2) {
            // Fixed fields: database, user, options, unused, terminal.
            auto field = [](const std::string &v, size_t n) { return v + std::string(n - v.size(), '\0'); };
            body += field(db, 64) + field(user, 32) + std::string(64 + 64 + 64, '\0');
        } else {
            body += "user" + std::string(1, '\0') + user + '\0' + "database" + '\0' + db + '\0' + '\0';
        }
        std::string packet;
        put32(packet, (int) body.size() + 4);
        send_all(packet + body);
    }
    void message(char type, const std::string &body)
    {
        std::string m(1, type);
        put32(m, (int) body.size() + 4);
        send_all(m + body);
    }
    // The next message of protocol 3: type and body; type 0 at end of stream.
    std::pair<char, std::string> next()
    {
        std::string head = read_n(5);
        if (head.size() < 5)
            return {0, ""};
        uint32_t len;
        memcpy(&len, head.data() + 1, 4);
        return {head[0], read_n(ntohl(len) - 4)};
    }
    std::string read_rest()
    {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof(buf))) > 0;)
            out.append(buf, (size_t) n);
        return out;
    }
    static int request_code(const std::string &body)
    {
        uint32_t code;
        memcpy(&code, body.data(), 4);
        return (int) ntohl(code);
    }

  private:
    static void put32(std::string &s, int v)
    {
        uint32_t n = htonl((uint32_t) v);
        s.append((const char *) &n, 4);
    }
    void send_all(const std::string &s) { (void) !write(fd_, s.data(), s.size()); }
    std::string read_n(size_t n)
    {
        std::string out;
        while (out.size() < n) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1)
                break;
            char buf[4096];
            ssize_t got = read(fd_, buf, std::min(sizeof(buf), n - out.size()));
            if (got <= 0)
                break;
            out.append(buf, (size_t) got);
        }
        return out;
    }
    int fd_ = -1;
};

TEST_F(Kerberos, TheGssExchangeMessageByMessage)
{
    // Protocol 2 has no message for the tokens.
    {
        size_t before = cluster_->log().size();
        RawClient c(cluster_->port());
        ASSERT_GE(c.fd(), 0);
        c.startup(2, "alice", "d_ok");
        std::string reply = c.read_rest();
        EXPECT_NE(reply.find("GSSAPI is not supported in protocol version 2"), std::string::npos) << reply;
        EXPECT_NE(cluster_->log().find("GSSAPI is not supported in protocol version 2", before), std::string::npos);
    }
    // Something else than a token.
    {
        size_t before = cluster_->log().size();
        RawClient c(cluster_->port());
        c.startup(3, "alice", "d_ok");
        auto [type, body] = c.next();
        ASSERT_EQ(type, 'R');
        EXPECT_EQ(RawClient::request_code(body), 7);
        c.message('Q', std::string("select 1") + '\0');
        c.read_rest();
        EXPECT_NE(cluster_->log().find("expected GSS response, got message type 81", before), std::string::npos)
            << cluster_->log().substr(before);
    }
    // A token the library cannot read.
    {
        size_t before = cluster_->log().size();
        RawClient c(cluster_->port());
        c.startup(3, "alice", "d_ok");
        auto [type, body] = c.next();
        ASSERT_EQ(RawClient::request_code(body), 7);
        c.message('p', "garbage token");
        std::string rest = c.read_rest();
        EXPECT_NE(rest.find("accepting GSS security context failed"), std::string::npos) << rest;
        std::string log = cluster_->log().substr(before);
        size_t at = log.find("accepting GSS security context failed");
        ASSERT_NE(at, std::string::npos) << log;
        // The detail: the major status text, a colon, the minor status text.
        size_t detail = log.find("DETAIL:  ", at);
        ASSERT_NE(detail, std::string::npos) << log;
        EXPECT_NE(log.substr(detail, log.find('\n', detail) - detail).find(": ", 9), std::string::npos) << log;
    }
#ifdef USE_GSSAPI
    // A real token: every output token of the server comes in a request of its own.
    for (bool mutual : {true, false}) {
        RawClient c(cluster_->port());
        c.startup(3, "alice", "d_ok");
        auto [type, body] = c.next();
        ASSERT_EQ(RawClient::request_code(body), 7);
        OM_uint32 minor;
        gss_buffer_desc name_text = {strlen("corvex@localhost"), const_cast<char *>("corvex@localhost")};
        gss_name_t target;
        ASSERT_EQ(gss_import_name(&minor, &name_text, GSS_C_NT_HOSTBASED_SERVICE, &target), GSS_S_COMPLETE);
        gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
        gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
        OM_uint32 major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &ctx, target, GSS_C_NO_OID,
                                               mutual ? GSS_C_MUTUAL_FLAG : 0, 0, GSS_C_NO_CHANNEL_BINDINGS,
                                               GSS_C_NO_BUFFER, nullptr, &out, nullptr, nullptr);
        ASSERT_TRUE(major == GSS_S_COMPLETE || major == GSS_S_CONTINUE_NEEDED) << major;
        c.message('p', std::string((const char *) out.value, out.length));
        gss_release_buffer(&minor, &out);
        std::vector<int> codes;
        for (;;) {
            auto [t, b] = c.next();
            if (t != 'R')
                break;
            codes.push_back(RawClient::request_code(b));
            if (codes.back() == 8) {
                EXPECT_GT(b.size(), 4u);
                gss_buffer_desc in = {b.size() - 4, b.data() + 4};
                major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &ctx, target, GSS_C_NO_OID,
                                             GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &out,
                                             nullptr, nullptr);
                EXPECT_EQ(major, GSS_S_COMPLETE);
                EXPECT_EQ(out.length, 0u);
                gss_release_buffer(&minor, &out);
            }
            if (codes.back() == 0)
                break;
        }
        EXPECT_EQ(codes, (mutual ? std::vector<int>{8, 0} : std::vector<int>{0}));
        gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
        gss_release_name(&minor, &target);
    }
#endif
}

#ifdef USE_KRB5
// The Kerberos library's application exchange, as a client: 0 when the server took it.
int krb5_login(int port, const std::string &db)
{
    RawClient c(port);
    c.startup(3, "alice", db);
    auto [type, body] = c.next();
    if (type != 'R' || RawClient::request_code(body) != 2)
        return -2;
    krb5_context ctx;
    if (krb5_init_context(&ctx) != 0)
        return -3;
    krb5_ccache cc;
    krb5_principal server;
    krb5_auth_context auth = nullptr;
    int fd = c.fd();
    int rc = -4;
    if (krb5_cc_default(ctx, &cc) == 0) {
        if (krb5_sname_to_principal(ctx, "localhost", "corvex", KRB5_NT_SRV_HST, &server) == 0) {
            krb5_error *err = nullptr;
            krb5_error_code code = krb5_sendauth(ctx, &auth, (krb5_pointer) &fd, const_cast<char *>("corvex"),
                                                 nullptr, server, AP_OPTS_MUTUAL_REQUIRED, nullptr, nullptr, cc, &err,
                                                 nullptr, nullptr);
            rc = code == 0 ? 0 : -5;
            if (err != nullptr)
                krb5_free_error(ctx, err);
            krb5_free_principal(ctx, server);
        }
        krb5_cc_close(ctx, cc);
    }
    if (auth != nullptr)
        krb5_auth_con_free(ctx, auth);
    krb5_free_context(ctx);
    if (rc != 0)
        return rc;
    auto [t, b] = c.next();
    return t == 'R' && RawClient::request_code(b) == 0 ? 0 : -1;
}

TEST_F(Kerberos, TheKrb5ApplicationExchange)
{
    EXPECT_EQ(krb5_login(cluster_->port(), "d_krb5"), 0) << cluster_->log();
    // The library of the client keeps the method it cannot answer.
    Outcome o = qxsh_as_alice("d_krb5", "select 1");
    EXPECT_NE(o.err.find("authentication method 2 not supported"), std::string::npos) << o.err;

    // A key table without the service's key.
    std::ofstream(cluster_->root() + "/data/corvex.conf", std::ios::app)
        << "krb_server_keyfile = 'FILE:" << realm_->path("wrong.keytab") << "'\n";
    cluster_->ctl({"stop", "-m", "fast", "-w"});
    start();
    size_t before = cluster_->log().size();
    EXPECT_NE(krb5_login(cluster_->port(), "d_krb5"), 0);
    // The client may see the refusal before the backend has written its lines.
    const char *fatal = "Kerberos 5 authentication failed for user \"alice\"";
    for (int i = 0; i < 200 && cluster_->log().find(fatal, before) == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(cluster_->log().find("Kerberos recvauth returned error", before), std::string::npos)
        << cluster_->log().substr(before);
    // The failed exchange ends the backend with its FATAL, not with a crash.
    EXPECT_NE(cluster_->log().find(fatal, before), std::string::npos);
    EXPECT_EQ(cluster_->log().find("terminated by signal", before), std::string::npos) << cluster_->log().substr(before);
    std::ofstream(cluster_->root() + "/data/corvex.conf", std::ios::app)
        << "krb_server_keyfile = 'FILE:" << realm_->path("server.keytab") << "'\n";
    cluster_->ctl({"stop", "-m", "fast", "-w"});
    start();
    if (HasFailure())
        ADD_FAILURE() << cluster_->log();
}
#endif

} // namespace
