// The realm rule of the krb5 and gss methods: what part of the principal
// is the role's identity, and when the realm must match the rule's.
#include "corvex.h"

#include "libzq/auth.h"

#include <gtest/gtest.h>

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

} // namespace
