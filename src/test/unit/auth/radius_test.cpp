// The radius method against a fake RADIUS server: which replies count, what
// the request carries, and the password limits.
#include "corvex.h"

#include "auth/auth_backend.h"

#include "libzq/auth.h"
#include "libzq/libzq-be.h"
#include "support/fake_radius.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace {

class RadiusAuth : public Template1Suite<RadiusAuth> {};

bool logged(const AuthOutcome &out, const std::string &text)
{
    return out.log.find(text) != std::string::npos;
}

std::string radius_rule(int port, const std::string &extra = "")
{
    return "local all all radius radiusserver=127.0.0.1 radiussecret=s3cr3t radiusport=" + std::to_string(port) +
           extra + "\n";
}

constexpr const char *radius_failed = "RADIUS authentication failed for user \"corvex\"";

TEST_F(RadiusAuth, OnlyAVerifiedReplyFromTheServerCounts)
{
    using R = RadiusReply;
    struct Case {
        const char *name;
        std::vector<RadiusReply> script;
        bool accepted;
        std::vector<std::string> logs;
    } cases[] = {
        {"accept", {R::Accept}, true, {}},
        {"reject", {R::Reject}, false, {}},
        {"stray replies first",
         {R::AcceptFromOtherHost, R::AcceptFromOtherPort, R::AcceptWrongId, R::AcceptCorruptLength,
          R::AcceptBadSignature, R::AcceptNoMessageAuthenticator, R::AcceptBadMessageAuthenticator, R::Accept},
         true,
         {"RADIUS response was sent from incorrect address: 127.0.0.2",
          "RADIUS response was sent from incorrect port: ", "RADIUS response is to a different request: ",
          "RADIUS response has corrupt length: ", "RADIUS response has incorrect MD5 signature",
          "RADIUS response has no valid Message-Authenticator"}},
        {"a reject after stray replies", {R::AcceptBadSignature, R::Reject}, false,
         {"RADIUS response has incorrect MD5 signature"}},
        {"only a challenge", {R::Challenge}, false,
         {"RADIUS response has invalid code (11) for user \"corvex\"", "timeout waiting for RADIUS response"}},
        {"only forged replies", {R::AcceptNoMessageAuthenticator}, false,
         {"RADIUS response has no valid Message-Authenticator", "timeout waiting for RADIUS response"}},
    };
    for (const Case &c : cases) {
        FakeRadius server("s3cr3t", c.script);
        ASSERT_TRUE(server.ok());
        server.start();
        AuthOutcome out = run_auth(*db_, {radius_rule(server.port()), password_message("pw"), std::nullopt});
        RadiusRequest req = server.finish();
        EXPECT_TRUE(req.received) << c.name;
        if (c.accepted) {
            EXPECT_EQ(out.lines, (std::vector<std::string>{"auth ok", "R 3", "R 0"})) << c.name << "\n" << out.log;
        } else {
            EXPECT_EQ(out.status, 1) << c.name;
            EXPECT_TRUE(logged(out, radius_failed)) << c.name << "\n" << out.log;
        }
        for (const std::string &l : c.logs)
            EXPECT_TRUE(logged(out, l)) << c.name << ": " << l << "\n" << out.log;
        if (c.accepted || c.logs.empty()) {
            EXPECT_FALSE(logged(out, "timeout waiting for RADIUS response")) << c.name;
        }
    }
}

TEST_F(RadiusAuth, TheRequestCarriesItsAttributesInOrder)
{
    struct Case {
        std::string extra;
        std::string password;
        std::string identifier;
    } cases[] = {
        {"", "pw", "corvex"},
        {" radiusidentifier=nas-7", "0123456789abcdef", "nas-7"},
        {" radiusidentifier=\"\"", "p", "corvex"},
    };
    for (const Case &c : cases) {
        FakeRadius server("s3cr3t", {RadiusReply::Accept});
        ASSERT_TRUE(server.ok());
        server.start();
        AuthOutcome out = run_auth(*db_, {radius_rule(server.port(), c.extra), password_message(c.password),
                                          std::nullopt});
        RadiusRequest req = server.finish();
        ASSERT_TRUE(req.received) << out.log;
        EXPECT_EQ(out.status, 0) << out.log;
        EXPECT_EQ(req.code, 1);
        EXPECT_EQ(req.id, (unsigned char) req.authenticator[0]);
        EXPECT_TRUE(req.well_formed);
        EXPECT_TRUE(req.message_authenticator_valid);
        ASSERT_EQ(req.attributes.size(), 5u);
        std::vector<int> types;
        for (const RadiusAttribute &a : req.attributes)
            types.push_back(a.type);
        EXPECT_EQ(types, (std::vector<int>{80, 6, 1, 32, 2}));
        EXPECT_EQ(req.attributes[1].value, std::string("\0\0\0\x08", 4));
        EXPECT_EQ(req.attributes[2].value, "corvex");
        EXPECT_EQ(req.attributes[3].value, c.identifier);
        EXPECT_EQ(req.password, c.password + std::string(16 - c.password.size(), '\0'));
    }
}

TEST_F(RadiusAuth, PasswordsTheServerCannotTakeAreRefusedBeforeSending)
{
    struct Case {
        std::string client;
        int status;
        std::string log;
    } cases[] = {
        {password_message(std::string(17, 'x')), 1,
         "RADIUS authentication does not support passwords longer than 16 characters"},
        {password_message(""), 1, "empty password returned by client"},
        // A client that hangs up is not asked twice and not reported.
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        FakeRadius server("s3cr3t", {RadiusReply::Accept});
        ASSERT_TRUE(server.ok());
        server.start(2500);
        AuthOutcome out = run_auth(*db_, {radius_rule(server.port()), c.client, std::nullopt});
        EXPECT_FALSE(server.finish().received);
        EXPECT_EQ(out.status, c.status) << out.log;
        if (!c.log.empty()) {
            EXPECT_TRUE(logged(out, c.log)) << out.log;
            EXPECT_TRUE(logged(out, radius_failed)) << out.log;
        }
    }
}

// Without SSL on a network connection the clear-text password would cross the network.
TEST_F(RadiusAuth, TcpWithoutSslIsRefusedBeforeThePasswordIsAsked)
{
    FakeRadius server("s3cr3t", {RadiusReply::Accept});
    ASSERT_TRUE(server.ok());
    server.start(2500);
    AuthTrial trial{"host all all 127.0.0.1/32 radius radiusserver=127.0.0.1 radiussecret=s3cr3t radiusport=" +
                        std::to_string(server.port()) + "\n",
                    password_message("pw"), std::nullopt};
    trial.setup = as_tcp;
    AuthOutcome out = run_auth(*db_, trial);
    EXPECT_FALSE(server.finish().received);
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(logged(out, "clear-text password authentication refused for user \"corvex\" on a connection without "
                            "SSL"))
        << out.log;
    EXPECT_TRUE(logged(out, radius_failed));
}

// Over IPv6 the reply's address is compared as an IPv6 one.
TEST_F(RadiusAuth, AServerOnIpv6)
{
    FakeRadius server("s3cr3t", {RadiusReply::Accept}, 0, "::1");
    if (!server.ok())
        GTEST_SKIP() << "no IPv6 loopback";
    server.start();
    AuthOutcome out = run_auth(*db_, {"local all all radius radiusserver=::1 radiussecret=s3cr3t radiusport=" +
                                          std::to_string(server.port()) + "\n",
                                      password_message("pw"), std::nullopt});
    EXPECT_TRUE(server.finish().received);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"auth ok", "R 3", "R 0"})) << out.log;
}

TEST_F(RadiusAuth, NoPortInTheRuleMeansTheStandardOne)
{
    FakeRadius server("s3cr3t", {RadiusReply::Accept}, RADIUS_DEFAULT_PORT);
    if (!server.ok())
        GTEST_SKIP() << "port 1812 of 127.0.0.1 is in use";
    server.start();
    AuthOutcome out = run_auth(*db_, {"local all all radius radiusserver=127.0.0.1 radiussecret=s3cr3t\n",
                                      password_message("pw"), std::nullopt});
    EXPECT_TRUE(server.finish().received);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"auth ok", "R 3", "R 0"})) << out.log;
}

} // namespace
