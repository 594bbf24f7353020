// SET ROLE from its raw statements in template1 backends: who may take a role
// on (members of it, directly or through others, and superusers), what the
// current user and SHOW become, RESET ROLE and none, rollback, the refusal
// outside a transaction, and a session authorization change clearing the role.
#include "acl_fixture.h"

#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parser.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"

#include <string>
#include <vector>

namespace acltest {
namespace {

class SetRoleTest : public AclSuite<SetRoleTest> {};

// Runs one SET or RESET statement; "ok" or "ERROR <sqlstate> <message>".
std::string exec(const std::string &sql)
{
    auto err = catch_error([&] {
        List *stmts = raw_parser(sql.c_str());
        ExecSetVariableStmt((VariableSetStmt *) linitial(stmts));
    });
    return err ? "ERROR " + err->sqlstate_text() + " " + err->message : "ok";
}

std::string show(const char *name) { return GetConfigOptionByName(name, nullptr); }

// "current user/session user/SHOW role/is_superuser".
std::string who()
{
    return RoleNameOf(GetUserId()) + "/" + RoleNameOf(GetSessionUserId()) + "/" + show("role") + "/" +
           show("is_superuser");
}

struct Step {
    const char *sql;
    const char *result;
    const char *who; // afterwards
};

// Each sequence starts from a fresh SET SESSION AUTHORIZATION of its session user.
struct Sequence {
    const char *session;
    std::vector<Step> steps;
};

const Sequence kSequences[] = {
    {"bob",
     {{"SET ROLE joe", "ok", "joe/bob/joe/off"},
      {"RESET ROLE", "ok", "bob/bob/none/off"},
      {"SET ROLE joe", "ok", "joe/bob/joe/off"},
      {"SET ROLE none", "ok", "bob/bob/none/off"},
      // The session user, not the current one, must be the member: joe is no member of bob.
      {"SET ROLE joe", "ok", "joe/bob/joe/off"},
      {"SET ROLE bob", "ok", "bob/bob/bob/off"},
      {"SET ROLE dave", "ERROR 42501 permission denied to set role \"dave\"", "bob/bob/bob/off"}}},
    // Membership, not inherited privileges: noinh does not inherit, carol reaches joe through noinh.
    {"noinh", {{"SET ROLE joe", "ok", "joe/noinh/joe/off"}}},
    {"carol", {{"SET ROLE joe", "ok", "joe/carol/joe/off"}, {"SET ROLE noinh", "ok", "noinh/carol/noinh/off"}}},
    {"dave",
     {{"SET ROLE joe", "ok", "joe/dave/joe/off"},
      {"SET ROLE noinh", "ERROR 42501 permission denied to set role \"noinh\"", "joe/dave/joe/off"},
      {"SET ROLE admin", "ERROR 42501 permission denied to set role \"admin\"", "joe/dave/joe/off"}}},
    {"joe",
     {{"SET ROLE joe", "ok", "joe/joe/joe/off"},
      {"SET ROLE bob", "ERROR 42501 permission denied to set role \"bob\"", "joe/joe/joe/off"},
      {"SET ROLE nobody", "ERROR 22023 role \"nobody\" does not exist", "joe/joe/joe/off"},
      // Names match exactly; only the unquoted word none resets.
      {"SET ROLE 'Joe'", "ERROR 22023 role \"Joe\" does not exist", "joe/joe/joe/off"},
      {"SET ROLE 'NONE'", "ERROR 22023 role \"NONE\" does not exist", "joe/joe/joe/off"},
      {"SET ROLE NONE", "ok", "joe/joe/none/off"}}},
    // A superuser session user may take any role on, and the role's own superuser flag shows.
    {"admin",
     {{"SET ROLE carol", "ok", "carol/admin/carol/off"},
      {"SET ROLE catup", "ok", "catup/admin/catup/on"},
      {"SET ROLE nobody", "ERROR 22023 role \"nobody\" does not exist", "catup/admin/catup/on"},
      {"RESET ROLE", "ok", "admin/admin/none/on"}}},
};

TEST_F(SetRoleTest, MembersAndSuperusersTakeRolesOn)
{
    in_backend([] {
        for (const Sequence &seq : kSequences) {
            ASSERT_EQ(exec(std::string("SET SESSION AUTHORIZATION ") + seq.session), "ok") << seq.session;
            ASSERT_EQ(exec("RESET ROLE"), "ok");
            for (const Step &step : seq.steps) {
                EXPECT_EQ(exec(step.sql), step.result) << seq.session << ": " << step.sql;
                EXPECT_EQ(who(), step.who) << seq.session << ": " << step.sql;
            }
        }
    });
}

TEST_F(SetRoleTest, TheCurrentUserCarriesTheRolesPrivileges)
{
    in_backend([] {
        ASSERT_EQ(exec("SET SESSION AUTHORIZATION bob"), "ok");
        ASSERT_EQ(exec("SET ROLE joe"), "ok");
        EXPECT_EQ(GetUserId(), JOE);
        EXPECT_EQ(GetOuterUserId(), JOE);
        EXPECT_EQ(GetSessionUserId(), BOB);
        EXPECT_EQ(GetCurrentRoleId(), JOE);
        EXPECT_FALSE(superuser());
        ASSERT_EQ(exec("RESET ROLE"), "ok");
        EXPECT_EQ(GetUserId(), BOB);
        EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
        // The bootstrap superuser taking on a plain role loses its superuser rights.
        ASSERT_EQ(exec("SET SESSION AUTHORIZATION \"" + RoleNameOf(BOOTSTRAP_SUPERUSERID) + "\""), "ok");
        EXPECT_TRUE(superuser());
        ASSERT_EQ(exec("SET ROLE joe"), "ok");
        EXPECT_FALSE(superuser());
        EXPECT_EQ(GetUserId(), JOE);
        EXPECT_EQ(GetSessionUserId(), BOOTSTRAP_SUPERUSERID);
        ASSERT_EQ(exec("SET ROLE none"), "ok");
        EXPECT_TRUE(superuser());
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
    });
}

TEST_F(SetRoleTest, ARolledBackSetRoleReturnsToTheSessionUser)
{
    in_backend([] {
        ASSERT_EQ(exec("SET SESSION AUTHORIZATION bob"), "ok");
        BeginInternalSubTransaction(nullptr);
        ASSERT_EQ(exec("SET ROLE joe"), "ok");
        EXPECT_EQ(who(), "joe/bob/joe/off");
        RollbackAndReleaseCurrentSubTransaction();
        EXPECT_EQ(who(), "bob/bob/none/off");
        EXPECT_EQ(GetUserId(), BOB);
        // A committed one stays.
        BeginInternalSubTransaction(nullptr);
        ASSERT_EQ(exec("SET ROLE joe"), "ok");
        ReleaseCurrentSubTransaction();
        EXPECT_EQ(who(), "joe/bob/joe/off");
    });
}

TEST_F(SetRoleTest, ASessionAuthorizationChangeClearsTheRole)
{
    in_backend([] {
        ASSERT_EQ(exec("SET SESSION AUTHORIZATION bob"), "ok");
        ASSERT_EQ(exec("SET ROLE joe"), "ok");
        ASSERT_EQ(exec("SET SESSION AUTHORIZATION carol"), "ok");
        EXPECT_EQ(who(), "carol/carol/none/off");
        EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
        // The role now answers to carol's memberships.
        EXPECT_EQ(exec("SET ROLE bob"), "ERROR 42501 permission denied to set role \"bob\"");
        EXPECT_EQ(exec("SET ROLE joe"), "ok");
        EXPECT_EQ(who(), "joe/carol/joe/off");
    });
}

TEST_F(SetRoleTest, OutsideATransactionOnlyNoneIsAccepted)
{
    check_in_template1(*db_, [] {
        // A role that exists: the refusal comes before any catalog search.
        std::string existing = RoleNameOf(BOOTSTRAP_SUPERUSERID);
        CommitTransactionCommand();
        auto set = [](const std::string &value) {
            auto err = catch_error([&] {
                set_config_option("role", value.c_str(), QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, ERROR);
            });
            return err ? "ERROR " + err->sqlstate_text() + " " + err->message : std::string("ok");
        };
        EXPECT_EQ(set(existing), "ERROR 22023 invalid value for parameter \"role\": \"" + existing + "\"");
        EXPECT_EQ(GetCurrentRoleId(), InvalidOid);
        EXPECT_EQ(set("none"), "ok");
        EXPECT_EQ(GetUserId(), BOOTSTRAP_SUPERUSERID);
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
        // Inside one the same name is accepted.
        EXPECT_EQ(set(existing), "ok");
        EXPECT_EQ(GetCurrentRoleId(), BOOTSTRAP_SUPERUSERID);
        EXPECT_EQ(show("role"), existing);
    });
}

} // namespace
} // namespace acltest
