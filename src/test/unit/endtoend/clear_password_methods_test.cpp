// The methods that hand the client's password to another server (radius
// here, through a fake RADIUS server of the tests) over TCP: without SSL the
// password is never asked for and nothing reaches that server; inside an
// SSL session the login goes through.
#include "cluster_programs.h"

#include "support/fake_radius.h"
#include "support/outside_server.h"
#include "support/test_certificate.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// Both trials meet the same cluster and the same RADIUS settings, so sslmode is the only thing
// that can change the outcome. Each trial starts the fake server, attempts one login, then
// collects what arrived and compares it with the client's error and the server's log.
TEST(ClearPasswordMethods, RadiusOnlyInsideSsl)
{
    ScratchDir files;
    // When the test runs as root the server runs as another account, which must be able to pass
    // through this directory to open its certificate and key.
    chmod(files.path().c_str(), 0755);
    make_ca(files / "ca.crt", files / "ca.key", "corvex test CA");
    make_signed_certificate(files / "ca.crt", files / "ca.key", files / "server.crt", files / "server.key",
                            "localhost", {"localhost"}, 2);
    // The CA's key is left out because it only signs; the server's settings name server.crt and
    // server.key.
    for (const char *name : {"ca.crt", "server.crt", "server.key"})
        outside_server::give_to_server_account(files / name);

    // The fake server answers one request per trial, with an Accept.
    FakeRadius radius("s3cr3t", {RadiusReply::Accept});
    ASSERT_TRUE(radius.ok());
    int radius_port = radius.port();

    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string rule = " all corvex 127.0.0.1/32 radius radiusserver=127.0.0.1 radiussecret=s3cr3t radiusport=" +
                       std::to_string(radius_port) + "\n";
    std::string hba_path = cluster.root() + "/data/qx_hba.conf";
    // The same rule serves hostssl and hostnossl, so the unencrypted login is refused by the
    // method itself and not for want of a matching line.
    std::ofstream(hba_path, std::ios::trunc) << "local all all trust\nhostssl" << rule << "hostnossl" << rule;
    chmod(hba_path.c_str(), 0600);
    std::ofstream(cluster.root() + "/data/corvex.conf", std::ios::app)
        << "ssl = on\nssl_cert_file = '" << files / "server.crt" << "'\nssl_key_file = '" << files / "server.key"
        << "'\n";
    // Cluster::start() passes an empty listen_addresses, which leaves only the socket, so ctl() is
    // called directly to listen on the loopback address.
    Outcome started = cluster.ctl({"start", "-w", "-l", cluster.root() + "/server.log", "-o",
                                   "-p " + std::to_string(cluster.port()) + " -k " + cluster.root() +
                                       " -c listen_addresses=127.0.0.1"});
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();
    cluster.forget_started();

    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(cluster.port()) +
                           " user=corvex dbname=template1 password=pw sslrootcert=" + files / "ca.crt";
    struct Case {
        const char *sslmode;
        bool ok;
    } cases[] = {{"disable", false}, {"require", true}};
    for (const Case &c : cases) {
        // Started before the connection, because the request arrives while ZQconnectdb is still
        // running.
        radius.start(c.ok ? 15000 : 1500);
        ZQconn *conn = ZQconnectdb((conninfo + " sslmode=" + c.sslmode).c_str());
        std::string error = ZQerrorMessage(conn);
        bool connected = ZQstatus(conn) == CONNECTION_OK;
        ZQfinish(conn);
        RadiusRequest req = radius.finish();
        EXPECT_EQ(connected, c.ok) << c.sslmode << ": " << error;
        EXPECT_EQ(req.received, c.ok) << c.sslmode;
        if (!c.ok) {
            // The client gets the general failure message; the reason is looked for in the
            // server's log.
            EXPECT_NE(error.find("RADIUS authentication failed for user \"corvex\""), std::string::npos) << error;
            EXPECT_NE(cluster.log().find("clear-text password authentication refused for user \"corvex\""),
                      std::string::npos)
                << cluster.log();
        } else {
            // RADIUS pads the password with zero bytes to a multiple of 16, so only the first two
            // characters are compared.
            EXPECT_EQ(req.password.substr(0, 2), "pw");
        }
    }
    // ctl() never sets started_, so the destructor would not stop this server.
    cluster.ctl({"stop", "-m", "immediate", "-w"});
}

} // namespace
