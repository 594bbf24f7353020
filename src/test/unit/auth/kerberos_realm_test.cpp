// The realm rule of the krb5 and gss methods: what part of the principal
// is the role's identity, and when the realm must match the rule's; and the
// size limit of the gss method's token messages.
#include "corvex.h"

#include "auth/auth_backend.h"

#include "libzq/auth.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

TEST(KerberosRealm, CutsAndChecksThePrincipal)
{
    struct Case {
        const char *principal;
        bool include_realm;
        const char *realm;
        bool caseins;
        int result;
        const char *name;
    } cases[] = {
        {"svc1@ALPHA", false, "ALPHA", false, STATUS_OK, "svc1"},
        {"svc1@BETA", false, "ALPHA", false, STATUS_ERROR, "svc1"},
        {"svc1@alpha", false, "ALPHA", false, STATUS_ERROR, "svc1"},
        {"svc1@alpha", false, "ALPHA", true, STATUS_OK, "svc1"},
        {"svc1@ALPHA", true, "ALPHA", false, STATUS_OK, "svc1@ALPHA"},
        {"svc1@ALPHA", true, nullptr, false, STATUS_OK, "svc1@ALPHA"},
        {"svc1@ALPHA", false, nullptr, false, STATUS_OK, "svc1"},
        {"svc1@ALPHA", false, "", false, STATUS_OK, "svc1"},
        // The realm starts after the first at sign.
        {"a@b@ALPHA", false, "ALPHA", false, STATUS_ERROR, "a"},
        {"a@b@ALPHA", false, "b@ALPHA", false, STATUS_OK, "a"},
        {"svc1", false, "ALPHA", false, STATUS_ERROR, "svc1"},
        {"svc1", false, nullptr, false, STATUS_OK, "svc1"},
        {"svc1@ALPHAX", false, "ALPHA", true, STATUS_ERROR, "svc1"},
    };
    for (const Case &c : cases) {
        std::string buf = c.principal;
        int r = check_kerberos_realm(buf.data(), c.include_realm, c.realm, c.caseins, "GSSAPI");
        EXPECT_EQ(r, c.result) << c.principal << " " << (c.realm ? c.realm : "(none)");
        EXPECT_STREQ(buf.c_str(), c.name) << c.principal;
    }
}

class GssTokens : public Template1Suite<GssTokens> {};

// A token message may be 65535 bytes long, length word included; one more is refused unread.
TEST_F(GssTokens, TheLongestTokenMessage)
{
#ifndef USE_GSSAPI
    GTEST_SKIP() << "this build has no GSSAPI";
#else
    struct Case {
        uint32_t length;
        const char *log;
        const char *not_log;
    } cases[] = {
        {65535, "accepting GSS security context failed", "invalid message length"},
        {65536, "invalid message length", "accepting GSS security context failed"},
    };
    for (const Case &c : cases) {
        uint32_t n = htonl(c.length);
        std::string client = "p" + std::string((const char *) &n, 4) + std::string(c.length - 4, 'x');
        AuthTrial trial{"host all all 127.0.0.1/32 gss include_realm=1\n", client, std::nullopt};
        trial.setup = as_tcp;
        AuthOutcome out = run_auth(*db_, trial);
        // The library's failure is an error, the refused message a failed exchange: neither admits.
        EXPECT_TRUE(out.lines.empty() || out.lines[0] != "auth ok") << c.length;
        EXPECT_NE(out.log.find(c.log), std::string::npos) << c.length << "\n" << out.log;
        EXPECT_EQ(out.log.find(c.not_log), std::string::npos) << c.length << "\n" << out.log;
    }
#endif
}

} // namespace
