// libzq and qxsh over SSL against real servers, with a test CA made here:
// each sslmode against a server with ssl on and one with ssl off, the
// fallbacks of allow and prefer, verification against a wrong CA, a wrong
// host name and a revoked certificate, cert authentication by the client
// certificate's common name, and qxsh through a hostssl rule with its SSL
// banner line.
#include "cluster_programs.h"

#include "support/test_certificate.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// Hands a file to the server account (the server and qxsh read it as that account).
void give_to_server_user(const std::string &path)
{
    if (geteuid() != 0)
        return;
    const passwd *pw = getpwnam("corvex");
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// A cluster listening on 127.0.0.1 with the access rules and settings given.
Cluster *start_cluster(const std::string &hba, const std::string &conf)
{
    auto *cluster = new Cluster();
    Outcome made = cluster->mkcluster();
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster->root() + "/data/qx_hba.conf", std::ios::trunc) << hba;
    std::ofstream(cluster->root() + "/data/corvex.conf", std::ios::app) << conf;
    Outcome started =
        cluster->ctl({"start", "-w", "-l", cluster->root() + "/server.log", "-o",
                      "-p " + std::to_string(cluster->port()) + " -k " + cluster->root() + " -c listen_addresses=127.0.0.1"});
    EXPECT_EQ(started.status, 0) << started.out << started.err << cluster->log();
    return cluster;
}

void stop_cluster(Cluster *&cluster)
{
    if (cluster == nullptr)
        return;
    cluster->ctl({"stop", "-m", "immediate", "-w"});
    cluster->forget_started();
    delete cluster;
    cluster = nullptr;
}

class ClientSsl : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        files_ = new ScratchDir();
        chmod(files_->path().c_str(), 0755);
        const ScratchDir &f = *files_;
        make_ca(f / "ca.crt", f / "ca.key", "corvex test CA");
        make_ca(f / "other_ca.crt", f / "other_ca.key", "another CA");
        make_signed_certificate(f / "ca.crt", f / "ca.key", f / "server.crt", f / "server.key", "localhost",
                                {"localhost"}, 2);
        make_signed_certificate(f / "ca.crt", f / "ca.key", f / "client.crt", f / "client.key", "regress_certuser",
                                {}, 3);
        make_signed_certificate(f / "ca.crt", f / "ca.key", f / "stranger.crt", f / "stranger.key", "regress_stranger",
                                {}, 4);
        make_crl(f / "ca.crt", f / "ca.key", f / "server_revoked.crl", {2});
        make_crl(f / "ca.crt", f / "ca.key", f / "none_revoked.crl", {});
        for (const char *name : {"ca.crt", "server.crt", "server.key", "client.crt", "client.key"})
            give_to_server_user(f / name);

        std::string conf = "ssl = on\nssl_cert_file = '" + f / "server.crt" + "'\nssl_key_file = '" + f / "server.key" +
                           "'\nssl_ca_file = '" + f / "ca.crt" + "'\n";
        on_ = start_cluster("local all all trust\n"
                            "hostssl all regress_certuser 127.0.0.1/32 cert\n"
                            "hostssl all regress_sslonly 127.0.0.1/32 trust\n"
                            "hostnossl all regress_plainonly 127.0.0.1/32 trust\n"
                            "host all corvex 127.0.0.1/32 trust\n",
                            conf);
        off_ = start_cluster("local all all trust\nhost all all 127.0.0.1/32 trust\n", "ssl = off\n");
        Session admin(on_->conninfo());
        for (const char *role : {"regress_certuser", "regress_stranger", "regress_sslonly", "regress_plainonly"})
            ASSERT_EQ(admin.run(("CREATE USER " + std::string(role)).c_str()), "CREATE ROLE");
    }
    static void TearDownTestSuite()
    {
        stop_cluster(on_);
        stop_cluster(off_);
        delete files_;
        files_ = nullptr;
    }

    static std::string tcp(const Cluster *c, const std::string &host, const std::string &extra)
    {
        return "host=" + host + " port=" + std::to_string(c->port()) + " dbname=" + server_user_name() + " " + extra;
    }

    static inline ScratchDir *files_ = nullptr;
    static inline Cluster *on_ = nullptr;
    static inline Cluster *off_ = nullptr;
};

// What one connection came to: "ssl", "plain", or the error message.
std::string outcome(const std::string &conninfo, std::string *user = nullptr)
{
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    std::string out;
    if (ZQstatus(conn) != CONNECTION_OK) {
        out = ZQerrorMessage(conn);
    } else {
        out = ZQgetssl(conn) != nullptr ? "ssl" : "plain";
        // A connection made on a second try carries no error of the first.
        if (*ZQerrorMessage(conn) != '\0')
            out += " with the message " + std::string(ZQerrorMessage(conn));
        // The server agrees about the channel: a query answers over it.
        ZQresult *res = ZQexec(conn, "SELECT current_user");
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK)
            out += " but the query failed: " + std::string(ZQerrorMessage(conn));
        else if (user != nullptr)
            *user = ZQgetvalue(res, 0, 0);
        ZQclear(res);
    }
    ZQfinish(conn);
    return out;
}

TEST_F(ClientSsl, EachModeAgainstAServerWithSslOnAndOff)
{
    const std::string refused = "server does not support SSL, but SSL was required\n";
    const std::string root = "sslrootcert=" + *files_ / "ca.crt";
    struct Case {
        const char *mode;
        std::string with_ssl_on;
        std::string with_ssl_off;
    } cases[] = {
        {"disable", "plain", "plain"},
        {"allow", "plain", "plain"}, // plain is tried first and taken
        {"prefer", "ssl", "plain"},
        {"require", "ssl", refused},
        {"verify-ca", "ssl", refused},
        {"verify-full", "ssl", refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string options = "user=corvex sslmode=" + std::string(c.mode) + " " + root;
        EXPECT_EQ(outcome(tcp(on_, "localhost", options)), c.with_ssl_on);
        EXPECT_EQ(outcome(tcp(off_, "localhost", options)), c.with_ssl_off);
    }
    // Unset, the mode is prefer: SSL wherever the server offers it.
    EXPECT_EQ(outcome(tcp(on_, "127.0.0.1", "user=corvex")), "ssl");
    EXPECT_EQ(outcome(tcp(off_, "127.0.0.1", "user=corvex")), "plain");
}

// allow and prefer try the other way when the server refuses the first one;
// the other modes do not, and say the server's reason.
TEST_F(ClientSsl, RefusedConnectionsFallBackOnlyWhereTheModeAllowsIt)
{
    struct Case {
        const char *user;
        const char *mode;
        std::string expect; // outcome, or the start of the error
    } cases[] = {
        {"regress_sslonly", "allow", "ssl"},
        {"regress_sslonly", "prefer", "ssl"},
        {"regress_sslonly", "disable", "FATAL:  no qx_hba.conf entry for host \"127.0.0.1\", user \"regress_sslonly\""},
        {"regress_plainonly", "prefer", "plain"},
        {"regress_plainonly", "allow", "plain"},
        {"regress_plainonly", "require",
         "FATAL:  no qx_hba.conf entry for host \"127.0.0.1\", user \"regress_plainonly\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.mode);
        std::string got = outcome(tcp(on_, "127.0.0.1", "user=" + std::string(c.user) + " sslmode=" + c.mode));
        if (c.expect == "ssl" || c.expect == "plain")
            EXPECT_EQ(got, c.expect);
        else
            EXPECT_EQ(got.rfind(c.expect, 0), 0u) << got;
        // A refusal names the channel it came over; require never tried in plain.
        if (std::string(c.mode) == "require") {
            EXPECT_EQ(got.find("SSL off"), std::string::npos) << got;
        }
    }
}

TEST_F(ClientSsl, VerificationFailsWithAnUntrustedCaAWrongHostAndARevokedCertificate)
{
    const ScratchDir &f = *files_;
    struct Case {
        std::string host;
        std::string options;
        std::string expect;
    } cases[] = {
        // The server sends its CA along: a root the client does not trust.
        {"localhost", "sslmode=verify-ca sslrootcert=" + f / "other_ca.crt",
         "server certificate could not be verified: self-signed certificate in certificate chain\n"},
        {"localhost", "sslmode=verify-full sslrootcert=" + f / "other_ca.crt",
         "server certificate could not be verified: self-signed certificate in certificate chain\n"},
        // require does not verify: the same wrong root is no obstacle.
        {"localhost", "sslmode=require sslrootcert=" + f / "other_ca.crt", "ssl"},
        {"127.0.0.1", "sslmode=verify-full sslrootcert=" + f / "ca.crt",
         "server certificate for \"localhost\" does not match host name \"127.0.0.1\"\n"},
        // verify-ca checks the signature only, not the name.
        {"127.0.0.1", "sslmode=verify-ca sslrootcert=" + f / "ca.crt", "ssl"},
        {"localhost", "sslmode=verify-ca sslrootcert=" + f / "ca.crt sslcrl=" + f / "server_revoked.crl",
         "server certificate could not be verified: certificate revoked\n"},
        {"localhost", "sslmode=verify-full sslrootcert=" + f / "ca.crt sslcrl=" + f / "none_revoked.crl", "ssl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host + " " + c.options);
        EXPECT_EQ(outcome(tcp(on_, c.host, "user=corvex " + c.options)), c.expect);
    }
}

TEST_F(ClientSsl, CertAuthenticationAdmitsTheRoleTheCertificateNames)
{
    const ScratchDir &f = *files_;
    std::string ok_cert = "sslcert=" + f / "client.crt" + " sslkey=" + f / "client.key";
    std::string user;
    EXPECT_EQ(outcome(tcp(on_, "localhost", "user=regress_certuser sslmode=verify-full sslrootcert=" + f / "ca.crt" +
                                                " " + ok_cert),
                      &user),
              "ssl");
    EXPECT_EQ(user, "regress_certuser");

    // A certificate of another name, and none at all, are refused.
    std::string other = outcome(tcp(on_, "localhost", "user=regress_certuser sslmode=require sslcert=" +
                                                          f / "stranger.crt" + " sslkey=" + f / "stranger.key"));
    EXPECT_NE(other.find("certificate authentication failed for user \"regress_certuser\""), std::string::npos)
        << other;
    std::string none = outcome(tcp(on_, "localhost", "user=regress_certuser sslmode=require"));
    EXPECT_NE(none.find("connection requires a valid client certificate"), std::string::npos) << none;
}

// The sslstatus module over a real SSL connection with a client certificate,
// and over a plain one.
TEST_F(ClientSsl, SslStatusDescribesTheConnectionAndItsClientCertificate)
{
    const ScratchDir &f = *files_;
    {
        Session admin(on_->conninfo());
        ASSERT_EQ(admin.run("CREATE EXTENSION IF NOT EXISTS sslstatus"), "CREATE EXTENSION");
    }
    auto values = [](const std::string &conninfo, const char *query) {
        ZQconn *conn = ZQconnectdb(conninfo.c_str());
        std::string out;
        if (ZQstatus(conn) != CONNECTION_OK)
            out = ZQerrorMessage(conn);
        else {
            ZQresult *res = ZQexec(conn, query);
            if (ZQresultStatus(res) != ZQRES_TUPLES_OK)
                out = ZQerrorMessage(conn);
            else
                for (int i = 0; i < ZQnfields(res); i++)
                    out += std::string(i ? "|" : "") + (ZQgetisnull(res, 0, i) ? "NULL" : ZQgetvalue(res, 0, i));
            ZQclear(res);
        }
        ZQfinish(conn);
        return out;
    };
    std::string cert = "user=regress_certuser sslmode=verify-full sslrootcert=" + f / "ca.crt" + " sslcert=" +
                       f / "client.crt" + " sslkey=" + f / "client.key";
    EXPECT_EQ(values(tcp(on_, "localhost", cert),
                     "SELECT ssl_is_used(), ssl_version() LIKE 'TLSv1._', ssl_cipher() <> '', ssl_client_cert_present(), "
                     "ssl_client_serial(), ssl_client_dn_field('commonName'), ssl_client_dn_field('CN'), "
                     "ssl_issuer_field('commonName'), ssl_client_dn()"),
              "t|t|t|t|3|regress_certuser|regress_certuser|corvex test CA|/CN=regress_certuser");
    // SSL without a client certificate, and no SSL at all.
    EXPECT_EQ(values(tcp(on_, "localhost", "user=regress_sslonly sslmode=require"),
                     "SELECT ssl_is_used(), ssl_client_cert_present(), ssl_client_serial(), ssl_client_dn()"),
              "t|f|NULL|NULL");
    EXPECT_EQ(values(tcp(on_, "localhost", "user=regress_plainonly sslmode=disable"),
                     "SELECT ssl_is_used(), ssl_version(), ssl_cipher(), ssl_client_cert_present()"),
              "f|NULL|NULL|f");
}

TEST_F(ClientSsl, QxshReachesAHostsslRuleWithSslmodeRequire)
{
    std::string info = tcp(on_, "127.0.0.1", "user=regress_sslonly sslmode=require");
    Outcome ok = on_->qxsh({"-X", "-A", "-t", "-d", info, "-c", "SELECT current_user"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "regress_sslonly\n");

    Outcome refused = on_->qxsh({"-X", "-d", tcp(on_, "127.0.0.1", "user=regress_sslonly sslmode=disable"), "-c",
                                 "SELECT 1"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("no qx_hba.conf entry"), std::string::npos) << refused.err;

    // QXSSLMODE stands in for the keyword.
    Outcome env = on_->qxsh({"-X", "-A", "-t", "-d", tcp(on_, "127.0.0.1", "user=regress_sslonly"), "-c", "SELECT 1"},
                            {"QXSSLMODE=disable"});
    EXPECT_EQ(env.status, 2) << env.out;
}

// Large messages both ways, and a caller that waits on the socket itself:
// what the session has already decrypted is consumed without another byte
// arriving, so poll never waits for data that is already there.
TEST_F(ClientSsl, LargeMessagesAndReadsWithoutWaitingOverSsl)
{
    ZQconn *conn = ZQconnectdb(tcp(on_, "localhost", "user=corvex sslmode=require").c_str());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    ASSERT_NE(ZQgetssl(conn), nullptr);
    std::string big = "SELECT length('" + std::string(200000, 'x') + "')";
    ZQresult *res = ZQexec(conn, big.c_str());
    ASSERT_EQ(ZQresultStatus(res), ZQRES_TUPLES_OK) << ZQerrorMessage(conn);
    EXPECT_STREQ(ZQgetvalue(res, 0, 0), "200000");
    ZQclear(res);

    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(ZQsendQuery(conn, "SELECT repeat('y', 300000), 2; SELECT 'small'"), 1) << ZQerrorMessage(conn);
        std::vector<std::string> values;
        for (;;) {
            while (ZQisBusy(conn)) {
                pollfd p{ZQsocket(conn), POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, 20000), 1) << "waited for data the session already held";
                ASSERT_EQ(ZQconsumeInput(conn), 1) << ZQerrorMessage(conn);
            }
            ZQresult *r = ZQgetResult(conn);
            if (r == nullptr)
                break;
            ASSERT_EQ(ZQresultStatus(r), ZQRES_TUPLES_OK) << ZQresultErrorMessage(r);
            values.push_back(ZQgetvalue(r, 0, 0));
            ZQclear(r);
        }
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0], std::string(300000, 'y'));
        EXPECT_EQ(values[1], "small");
    }
    ZQfinish(conn);
}

// Interactive qxsh under a terminal until its greeting, then \q: what it printed.
std::string interactive_banner(const std::string &conninfo)
{
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        become_server_user();
        setenv("TERM", "dumb", 1);
        execl(QXSH_PATH, QXSH_PATH, "-X", "-n", "-d", conninfo.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen.find("Type \"help\" for help.") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof(buf));
            if (n <= 0)
                break;
            screen.append(buf, size_t(n));
        }
    }
    if (write(master, "\\q\n", 3) != 3)
        kill(pid, SIGKILL);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    return screen;
}

TEST_F(ClientSsl, QxshBannerNamesTheCipherOfAnSslConnection)
{
    std::string ssl = interactive_banner(tcp(on_, "127.0.0.1", "user=corvex sslmode=require"));
    size_t at = ssl.find("SSL connection (cipher: ");
    ASSERT_NE(at, std::string::npos) << ssl;
    std::string line = ssl.substr(at, ssl.find('\n', at) - at);
    // A real cipher name and its secret bits: "SSL connection (cipher: TLS_AES_256_GCM_SHA384, bits: 256)".
    EXPECT_NE(line.find(", bits: "), std::string::npos) << line;
    EXPECT_EQ(line.find("cipher: ,"), std::string::npos) << line;
    int bits = atoi(line.substr(line.find("bits: ") + 6).c_str());
    EXPECT_GE(bits, 128) << line;
    EXPECT_LT(ssl.find("SSL connection"), ssl.find("Type \"help\" for help.")) << ssl;

    std::string plain = interactive_banner(tcp(on_, "127.0.0.1", "user=corvex sslmode=disable"));
    EXPECT_NE(plain.find("Type \"help\" for help."), std::string::npos) << plain;
    EXPECT_EQ(plain.find("SSL connection"), std::string::npos) << plain;
}

} // namespace
