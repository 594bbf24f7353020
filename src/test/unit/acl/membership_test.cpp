// Role membership: the privilege-source and membership lists, superusers,
// administration, role names, and the per-process cache under role and
// membership changes.
#include "acl_fixture.h"

#include "miscadmin.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace acltest {
namespace {

std::vector<Oid> oids(const List *list)
{
    std::vector<Oid> out;
    for (int i = 0; i < list_length(list); i++)
        out.push_back(list_nth_oid(list, i));
    return out;
}

// The role's row rewritten with one boolean column changed (ALTER ROLE).
void set_role_flag(Oid roleid, const char *column, bool value)
{
    Relation rel = CatalogRelation(AuthIdRelationId);
    HeapTuple old = SearchSysCacheCopy1(ROLE_BY_OID, ObjectIdGetDatum(roleid));
    ASSERT_NE(old, nullptr);
    int attnum = 0;
    for (int i = 0; i < RelationGetDescr(rel)->natts; i++)
        if (strcmp(NameStr(RelationGetDescr(rel)->attrs[i]->attname), column) == 0)
            attnum = i + 1;
    ASSERT_GT(attnum, 0);
    HeapTuple changed = with_column_bytes(old, RelationGetDescr(rel), attnum, &value, 1);
    simple_heap_update(rel, &old->t_self, changed);
    CatalogUpdateIndexes(rel, changed);
    CommandCounterIncrement();
}

class MembershipTest : public AclSuite<MembershipTest> {};

TEST_F(MembershipTest, ListsFollowInheritanceBreadthFirst)
{
    in_backend([] {
        // dave -> bob -> joe, all inheriting.
        EXPECT_EQ(oids(roles_has_privs_of(DAVE)), (std::vector<Oid>{DAVE, BOB, JOE}));
        // carol -> noinh -> joe: noinh does not inherit, so it passes nothing on.
        EXPECT_EQ(oids(roles_has_privs_of(CAROL)), (std::vector<Oid>{CAROL, NOINH}));
        EXPECT_EQ(oids(roles_is_member_of(CAROL)), (std::vector<Oid>{CAROL, NOINH, JOE}));
        // A non-inheriting role keeps only its own privileges.
        EXPECT_EQ(oids(roles_has_privs_of(NOINH)), (std::vector<Oid>{NOINH}));
        EXPECT_EQ(oids(roles_has_privs_of(77777)), (std::vector<Oid>{77777}));

        EXPECT_TRUE(has_privs_of_role(CAROL, NOINH));
        EXPECT_FALSE(has_privs_of_role(CAROL, JOE));
        EXPECT_TRUE(is_member_of_role(CAROL, JOE));
        EXPECT_FALSE(has_privs_of_role(NOINH, JOE));
        EXPECT_TRUE(is_member_of_role(NOINH, JOE));
        EXPECT_TRUE(is_member_of_role_nosuper(NOINH, JOE));
        EXPECT_FALSE(is_member_of_role(JOE, BOB));
        EXPECT_TRUE(has_privs_of_role(77777, 77777));
    });
}

TEST_F(MembershipTest, SharedAndCyclicMembershipsListEachRoleOnce)
{
    in_backend([] {
        insert_membership(JOE, ERIN, false); // erin -> noinh -> joe and erin -> joe
        insert_membership(DAVE, JOE, false); // joe -> dave -> bob -> joe
        CommandCounterIncrement();
        // The order within one step of the walk is the catalog's; each role comes once.
        std::vector<Oid> erin = oids(roles_is_member_of(ERIN));
        ASSERT_EQ(erin.size(), 5u);
        EXPECT_EQ(erin[0], ERIN);
        std::sort(erin.begin(), erin.end());
        EXPECT_EQ(erin, (std::vector<Oid>{JOE, BOB, NOINH, DAVE, ERIN}));
        EXPECT_EQ(oids(roles_has_privs_of(DAVE)), (std::vector<Oid>{DAVE, BOB, JOE}));
    });
}

TEST_F(MembershipTest, SuperusersHoldEveryRoleExceptForNosuper)
{
    in_backend([] {
        EXPECT_TRUE(superuser_arg(ADMIN));
        EXPECT_FALSE(superuser_arg(JOE));
        EXPECT_FALSE(superuser_arg(77777));
        EXPECT_TRUE(has_privs_of_role(ADMIN, JOE));
        EXPECT_TRUE(has_privs_of_role(ADMIN, 77777));
        EXPECT_TRUE(is_member_of_role(ADMIN, 77777));
        EXPECT_TRUE(is_admin_of_role(ADMIN, 77777));
        EXPECT_FALSE(is_member_of_role_nosuper(ADMIN, JOE));
        EXPECT_TRUE(is_member_of_role_nosuper(ADMIN, ADMIN));
    });
}

TEST_F(MembershipTest, AdministrationNeedsTheAdminOptionOnTheLastStep)
{
    in_backend([] {
        EXPECT_TRUE(is_admin_of_role(JOE, JOE));
        EXPECT_TRUE(is_admin_of_role(BOB, JOE));   // bob -> joe with admin
        EXPECT_TRUE(is_admin_of_role(DAVE, JOE));  // dave -> bob, then bob -> joe with admin
        EXPECT_FALSE(is_admin_of_role(DAVE, BOB)); // dave -> bob without
        EXPECT_TRUE(is_admin_of_role(ERIN, NOINH));
        EXPECT_FALSE(is_admin_of_role(ERIN, JOE)); // only the erin -> noinh step has it
        EXPECT_FALSE(is_admin_of_role(NOINH, JOE));
        EXPECT_FALSE(is_admin_of_role(JOE, BOB));
    });
}

TEST_F(MembershipTest, RoleNamesAndMembershipRequirement)
{
    in_backend([] {
        EXPECT_EQ(get_role_oid("joe", false), JOE);
        EXPECT_EQ(get_role_oid("Joe", true), InvalidOid);
        EXPECT_EQ(get_role_oid_or_public("public"), Oid(ACL_ID_PUBLIC));
        auto err = catch_error([] { get_role_oid_or_public("Public"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "role \"Public\" does not exist");
        EXPECT_EQ(err->sqlstate_text(), "42704");
        // A role that is really named Public is found.
        insert_role(60420, "Public", true);
        CommandCounterIncrement();
        EXPECT_EQ(get_role_oid_or_public("Public"), 60420u);

        EXPECT_TRUE(has_rolinherit(JOE));
        EXPECT_FALSE(has_rolinherit(NOINH));
        EXPECT_FALSE(has_rolinherit(77777));

        check_is_member_of_role(NOINH, JOE);
        err = catch_error([] { check_is_member_of_role(JOE, BOB); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "must be member of role \"bob\"");
        EXPECT_EQ(err->sqlstate_text(), "42501");
    });
}

TEST_F(MembershipTest, RoleChangesEmptyTheMembershipCache)
{
    in_backend([] {
        // Warm both slots for dave, then make bob stop inheriting (ALTER ROLE bob NOINHERIT).
        EXPECT_TRUE(has_privs_of_role(DAVE, JOE));
        EXPECT_TRUE(is_member_of_role(DAVE, JOE));
        set_role_flag(BOB, "rolinherit", false);
        EXPECT_FALSE(has_privs_of_role(DAVE, JOE));
        EXPECT_TRUE(has_privs_of_role(DAVE, BOB));
        EXPECT_TRUE(is_member_of_role(DAVE, JOE));
        Acl *acl = make_acl({AclItem{JOE, JOE, ACL_SELECT}});
        EXPECT_EQ(aclmask(acl, DAVE, JOE, ACL_SELECT, ACLMASK_ALL), 0u);
        EXPECT_EQ(aclmask(acl, BOB, JOE, ACL_SELECT, ACLMASK_ALL), 0u);

        // A new membership is seen by the next command (GRANT joe TO carol).
        EXPECT_FALSE(has_privs_of_role(CAROL, JOE));
        insert_membership(JOE, CAROL, false);
        CommandCounterIncrement();
        EXPECT_TRUE(has_privs_of_role(CAROL, JOE));

        // The superuser test forgets a role that lost the attribute.
        EXPECT_TRUE(superuser_arg(ADMIN));
        set_role_flag(ADMIN, "rolsuper", false);
        EXPECT_FALSE(superuser_arg(ADMIN));
        EXPECT_FALSE(has_privs_of_role(ADMIN, JOE));
    });
}

} // namespace
} // namespace acltest
