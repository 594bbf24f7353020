// CURRENT_USER and its spellings, and SESSION_USER, through SQL in a
// template1 backend after SET ROLE and SET SESSION AUTHORIZATION.
#include "acl_fixture.h"

#include "miscadmin.h"
#include "support/sql_rows.h"

#include <string>
#include <vector>

namespace acltest {
namespace {

class SessionUsers : public AclSuite<SessionUsers> {};

TEST_F(SessionUsers, CurrentUserFollowsTheRoleAndSessionUserTheSession)
{
    in_backend([] {
        const std::string boot = GetUserNameFromId(BOOTSTRAP_SUPERUSERID);
        const std::string same = boot + "|" + boot;
        struct Step {
            const char *sql;
            std::string answer;
        } steps[] = {
            // As a cluster made by the set-up program has it, so that other roles see the functions.
            {"GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC", ""},
            {"SELECT current_user, CURRENT_ROLE, USER, SESSION_USER, session_user", same + "|" + same + "|" + boot},
            {"SET SESSION AUTHORIZATION bob", ""},
            {"SELECT CURRENT_USER, CURRENT_ROLE, USER, SESSION_USER", "bob|bob|bob|bob"},
            {"SET ROLE joe", ""},
            {"SELECT CURRENT_USER, CURRENT_ROLE, USER, SESSION_USER", "joe|joe|joe|bob"},
            {"RESET ROLE", ""},
            {"SELECT CURRENT_USER, SESSION_USER", "bob|bob"},
            {"SET SESSION AUTHORIZATION admin", ""},
            {"SET ROLE dave", ""},
            {"SELECT CURRENT_USER, SESSION_USER", "dave|admin"},
            // A name that needs quoting comes back as it is stored.
            {"SET ROLE \"a \"\"b\"", ""},
            {"SELECT CURRENT_USER, SESSION_USER", "a \"b|admin"},
        };
        for (const Step &step : steps)
            EXPECT_EQ(sql_value(step.sql), step.answer) << step.sql;
    });
}

} // namespace
} // namespace acltest
