// Who may run the relation and schema commands: CREATE SCHEMA AUTHORIZATION
// and what its elements belong to, the owner change of a schema and its
// access list, a schema owner dropping another role's table, and the
// privileges each LOCK TABLE mode needs.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The owner of a schema or a relation, by name.
constexpr const char *schema_owner = "SELECT a.rolname FROM qx_namespace n JOIN qx_authid a ON a.oid = n.nspowner "
                                     "WHERE n.nspname = ";

class RelationPrivileges : public Template1Suite<RelationPrivileges> {
  protected:
    // Roles ann, bob and cat; ann is a member of bob; everyone may use the
    // catalog and public schemas. Committed once per suite.
    static void SetUpTestSuite()
    {
        Template1Suite<RelationPrivileges>::SetUpTestSuite();
        std::vector<std::string> lines = db_->run(
            [] {
                Oid ids[3];
                const char *names[] = {"ann", "bob", "cat"};
                for (int i = 0; i < 3; i++)
                    ids[i] = InsertCatalogRow(AuthIdRelationId,
                                              {{"rolname", CatalogNameValue(names[i])},
                                               {"rolcanlogin", BoolGetDatum(true)},
                                               {"rolinherit", BoolGetDatum(true)},
                                               {"rolconnlimit", Int32GetDatum(-1)}});
                InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(ids[1])},
                                                     {"member", ObjectIdGetDatum(ids[0])},
                                                     {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}});
                std::vector<std::string> out;
                for (const char *sql : {"GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC",
                                        "GRANT USAGE, CREATE ON SCHEMA public TO PUBLIC"})
                    if (std::string got = sql_value(sql); !got.empty())
                        out.push_back(got);
                return out;
            },
            true);
        EXPECT_TRUE(lines.empty()) << lines.at(0);
    }
};

TEST_F(RelationPrivileges, CreateSchemaAuthorizationNeedsMembershipAndGivesEverythingToTheOwner)
{
    std::string own_bob = std::string(schema_owner) + "'s_bob'";
    std::vector<std::string> mismatches = sql_mismatches(
        *db_, {"GRANT CREATE ON DATABASE template1 TO ann, cat"},
        {
            {"SET ROLE cat", ""},
            {"CREATE SCHEMA s_cat AUTHORIZATION bob", "ERROR 42501 must be member of role \"bob\""},
            {"RESET ROLE", ""},
            /* bob holds no CREATE on the database. */
            {"SET ROLE bob", ""},
            {"CREATE SCHEMA s_nope", "ERROR 42501 permission denied for database template1"},
            {"RESET ROLE", ""},
            {"SET ROLE ann", ""},
            {"CREATE SCHEMA s_bob AUTHORIZATION bob CREATE TABLE s_t (a int PRIMARY KEY)", ""},
            {"RESET ROLE", ""},
            {own_bob.c_str(), "bob"},
            {"SELECT c.relname || ':' || a.rolname FROM qx_class c JOIN qx_authid a ON a.oid = c.relowner "
             "WHERE c.relnamespace = (SELECT oid FROM qx_namespace WHERE nspname = 's_bob') ORDER BY c.relname",
             "s_t:bob, s_t_pkey:bob"},
            /* The role is switched back afterwards. */
            {"SELECT current_user", "corvex"},
        });
    EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
}

TEST_F(RelationPrivileges, SchemaOwnerChangesAndRenames)
{
    std::string own_ann = std::string(schema_owner) + "'s_own'";
    std::vector<std::string> mismatches = sql_mismatches(
        *db_,
        {"CREATE SCHEMA s_own", "GRANT USAGE ON SCHEMA s_own TO cat", "GRANT CREATE ON DATABASE template1 TO ann"},
        {
            {"ALTER SCHEMA s_own OWNER TO ann", ""},
            {own_ann.c_str(), "ann"},
            /* The old owner's entries of the access list now name the new owner. */
            {"SELECT nspacl::text FROM qx_namespace WHERE nspname = 's_own'", "{ann=UC/ann,cat=U/ann}"},
            {"SET ROLE cat", ""},
            /* To the current owner: no check at all. */
            {"ALTER SCHEMA s_own OWNER TO ann", ""},
            {"ALTER SCHEMA s_own OWNER TO cat", "ERROR 42501 must be owner of schema s_own"},
            {"ALTER SCHEMA s_own RENAME TO s_cat", "ERROR 42501 must be owner of schema s_own"},
            {"RESET ROLE", ""},
            {"SET ROLE ann", ""},
            {"ALTER SCHEMA s_own OWNER TO cat", "ERROR 42501 must be member of role \"cat\""},
            {"ALTER SCHEMA s_own OWNER TO bob", ""},
            {"RESET ROLE", ""},
            {own_ann.c_str(), "bob"},
        });
    EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
}

TEST_F(RelationPrivileges, TheSchemaOwnerDropsWhatOthersOwnInIt)
{
    std::vector<std::string> mismatches = sql_mismatches(
        *db_,
        {"CREATE SCHEMA s_drop AUTHORIZATION ann", "GRANT ALL ON SCHEMA s_drop TO cat",
         "SET ROLE cat", "CREATE TABLE s_drop.by_cat (a int)", "RESET ROLE",
         "CREATE TABLE public.by_corvex (a int)"},
        {
            {"SET ROLE cat", ""},
            {"DROP TABLE public.by_corvex", "ERROR 42501 must be owner of relation by_corvex"},
            {"TRUNCATE public.by_corvex", "ERROR 42501 permission denied for relation by_corvex"},
            {"RESET ROLE", ""},
            {"SET ROLE ann", ""},
            {"DROP TABLE s_drop.by_cat", ""},
            {"RESET ROLE", ""},
            {"SELECT count(*) FROM qx_class WHERE relname = 'by_cat'", "0"},
        });
    EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
}

TEST_F(RelationPrivileges, EachLockModeNeedsItsPrivilege)
{
    std::vector<std::string> mismatches = sql_mismatches(
        *db_, {"CREATE TABLE lk_sel (a int)", "CREATE TABLE lk_trunc (a int)", "GRANT SELECT ON lk_sel TO cat",
               "GRANT TRUNCATE ON lk_trunc TO cat"},
        {
            {"SET ROLE cat", ""},
            {"BEGIN", ""},
            {"LOCK TABLE lk_sel IN ACCESS SHARE MODE", ""},
            {"LOCK TABLE lk_sel IN SHARE MODE", "ERROR 42501 permission denied for relation lk_sel"},
            {"ROLLBACK", ""},
            {"BEGIN", ""},
            {"LOCK TABLE lk_trunc IN SHARE MODE", ""},
            {"LOCK TABLE lk_trunc IN ACCESS EXCLUSIVE MODE", ""},
            {"LOCK TABLE lk_trunc IN ACCESS SHARE MODE", "ERROR 42501 permission denied for relation lk_trunc"},
            {"ROLLBACK", ""},
            {"RESET ROLE", ""},
        });
    EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
}

} // namespace
