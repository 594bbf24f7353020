// Owner changes and the superuser-only forms of the function, cast and
// language commands, with roles that are not superusers: ALTER FUNCTION and
// ALTER LANGUAGE ... OWNER TO (the privilege list follows the new owner),
// REASSIGN OWNED over functions and languages, LEAKPROOF, CREATE LANGUAGE
// without a template and CREATE CAST WITHOUT FUNCTION.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/dependency.h"
#include "utils/acl.h"
#include "support/proc_rows.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests make their roles and a handler row as the superuser, then send a list of statements
// through run_all; the lists that expect refusals switch roles with SET ROLE and RESET ROLE.
// Refusals come back as text beside the successes, so one comparison checks both who may do what
// and what the catalogs hold afterwards. Order matters in these lists: the role in force and an
// object's owner and name carry over from one statement to the next.
class FunctionOwnerTest : public Template1Suite<FunctionOwnerTest> {};

// A call handler row for CREATE LANGUAGE, which only checks its result type and never calls it.
void make_handler(const char *name)
{
    ProcRowSpec spec;
    spec.name = name;
    spec.prosrc = "int4in";
    spec.rettype = LANGUAGE_HANDLEROID;
    spec.strict = false;
    InsertCatalogTuple(ProcedureRelationId, FormProcTuple(spec));
    CommandCounterIncrement();
}

// Line i of the result belongs to statement i. A command that returns no row gives an empty
// string, a query its columns joined by |, and a refused statement ERROR with SQLSTATE and
// message; the list goes on after a refusal.
std::vector<std::string> run_all(const std::vector<const char *> &statements)
{
    std::vector<std::string> out;
    for (const char *sql : statements)
        out.push_back(sql_value(sql));
    return out;
}

TEST_F(FunctionOwnerTest, OwnerChangesMoveThePrivilegesAndCheckTheRoles)
{
    std::vector<std::string> lines = db_->run([] {
        Oid joe = make_role("fo_joe");
        make_role("fo_ann");
        make_role("fo_bob");
        // joe may act as bob, not as ann.
        InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(get_role_oid("fo_bob", false))},
                                             {"member", ObjectIdGetDatum(joe)},
                                             {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}});
        make_handler("fo_handler");
        CommandCounterIncrement();
        // The opening GRANT lets each role create in public, so the refusals below come from
        // ownership, membership or LEAKPROOF and not from the schema. The rename by fo_joe stands
        // near the end because the statements before it name fo_lang.
        return run_all({
            "GRANT USAGE, CREATE ON SCHEMA public TO PUBLIC",
            "CREATE FUNCTION fo(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql",
            "GRANT EXECUTE ON FUNCTION fo(int4) TO fo_ann",
            "ALTER FUNCTION fo(int4) OWNER TO fo_joe",
            "SELECT proacl, (SELECT rolname FROM qx_authid WHERE oid = proowner) FROM qx_proc WHERE proname = 'fo'",
            // Giving it to the owner again changes nothing.
            "ALTER FUNCTION fo(int4) OWNER TO fo_joe",
            "SET ROLE fo_ann",
            "ALTER FUNCTION fo(int4) OWNER TO fo_ann",
            "ALTER FUNCTION fo(int4) STABLE",
            "ALTER FUNCTION fo(int4) RENAME TO fo2",
            "RESET ROLE",
            "SET ROLE fo_joe",
            "ALTER FUNCTION fo(int4) OWNER TO fo_ann",
            "ALTER FUNCTION fo(int4) LEAKPROOF",
            "ALTER FUNCTION fo(int4) NOT LEAKPROOF COST 5",
            "ALTER FUNCTION fo(int4) OWNER TO fo_bob",
            "RESET ROLE",
            "SELECT proacl, (SELECT rolname FROM qx_authid WHERE oid = proowner), procost FROM qx_proc WHERE proname = 'fo'",
            "CREATE TRUSTED LANGUAGE fo_lang HANDLER fo_handler",
            "GRANT USAGE ON LANGUAGE fo_lang TO fo_ann",
            "ALTER LANGUAGE fo_lang OWNER TO fo_joe",
            "SELECT lanacl, (SELECT rolname FROM qx_authid WHERE oid = lanowner) FROM qx_language WHERE lanname = 'fo_lang'",
            "SET ROLE fo_ann",
            "ALTER LANGUAGE fo_lang OWNER TO fo_ann",
            "ALTER LANGUAGE fo_lang RENAME TO fo_lang2",
            "RESET ROLE",
            "SET ROLE fo_joe",
            "ALTER LANGUAGE fo_lang OWNER TO fo_ann",
            "ALTER LANGUAGE fo_lang RENAME TO fo_lang2",
            "RESET ROLE",
        });
    });
    // A privilege entry reads grantee=rights/grantor, with an empty grantee for PUBLIC. When the
    // function goes to fo_joe, the old owner is replaced both as grantee and as grantor, while the
    // grant to fo_ann stays: fo_ann=X/fo_joe, then fo_ann=X/fo_bob after the next change. As
    // owner, fo_joe still may not give the function to fo_ann, a role he is no member of; fo_bob
    // is allowed through the membership row. The 5 is the COST set together with NOT LEAKPROOF.
    const std::vector<std::string> expected = {
        "",
        "",
        "",
        "",
        "{=X/fo_joe,fo_joe=X/fo_joe,fo_ann=X/fo_joe}|fo_joe",
        "",
        "",
        "ERROR 42501 must be owner of function fo",
        "ERROR 42501 must be owner of function fo",
        "ERROR 42501 must be owner of function fo",
        "",
        "",
        "ERROR 42501 must be member of role \"fo_ann\"",
        "ERROR 42501 only superuser can define a leakproof function",
        "",
        "",
        "",
        "{=X/fo_bob,fo_bob=X/fo_bob,fo_ann=X/fo_bob}|fo_bob|5",
        "",
        "",
        "",
        "{=U/fo_joe,fo_joe=U/fo_joe,fo_ann=U/fo_joe}|fo_joe",
        "",
        "ERROR 42501 must be owner of language fo_lang",
        "ERROR 42501 must be owner of language fo_lang",
        "",
        "",
        "ERROR 42501 must be member of role \"fo_ann\"",
        "",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(FunctionOwnerTest, ReassignOwnedGivesFunctionsAndLanguagesAway)
{
    std::vector<std::string> lines = db_->run([] {
        make_role("ro_old");
        make_role("ro_new");
        make_handler("ro_handler");
        // The objects start out owned by the superuser who creates them, so ALTER ... OWNER TO is
        // what gives ro_old something to hand over.
        std::vector<std::string> out = run_all({
            "CREATE FUNCTION ro_f() RETURNS int4 AS 'SELECT 1' LANGUAGE sql",
            "ALTER FUNCTION ro_f() OWNER TO ro_old",
            "CREATE LANGUAGE ro_lang HANDLER ro_handler",
            "ALTER LANGUAGE ro_lang OWNER TO ro_old",
        });
        // The call is given two roles and no object names, so it has to find the function and the
        // language from the old owner alone. An error would become a line here instead of ending
        // the body.
        out.push_back(attempt_sub(
            [] { shdepReassignOwned(list_make1_oid(get_role_oid("ro_old", false)), get_role_oid("ro_new", false)); }));
        CommandCounterIncrement();
        out.push_back(sql_value("SELECT (SELECT rolname FROM qx_authid WHERE oid = proowner) FROM qx_proc WHERE proname = 'ro_f'"));
        out.push_back(sql_value("SELECT (SELECT rolname FROM qx_authid WHERE oid = lanowner) FROM qx_language WHERE lanname = 'ro_lang'"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", "", "", "ok", "ro_new", "ro_new"}));
}

TEST_F(FunctionOwnerTest, SuperuserOnlyForms)
{
    std::vector<std::string> lines = db_->run([] {
        make_role("su_joe");
        // Made while still the superuser, so the refusal of CREATE LANGUAGE is about the role and
        // not about a missing handler.
        make_handler("su_handler");
        return run_all({
            "GRANT USAGE, CREATE ON SCHEMA public TO su_joe",
            "SET ROLE su_joe",
            "CREATE FUNCTION su_leaky() RETURNS int4 AS 'SELECT 1' LANGUAGE sql LEAKPROOF",
            "CREATE FUNCTION su_plain() RETURNS int4 AS 'SELECT 1' LANGUAGE sql",
            "CREATE LANGUAGE su_lang HANDLER su_handler",
            "CREATE CAST (int4 AS bool) WITH INOUT",
            "CREATE TABLE su_t (a int4)",
            "CREATE TABLE su_u (a int4)",
            "CREATE CAST (su_t AS su_u) WITHOUT FUNCTION",
            "CREATE CAST (su_t AS text) WITH INOUT",
            "CREATE FUNCTION su_c() RETURNS int4 AS 'x' LANGUAGE internal",
            "RESET ROLE",
            "SELECT castmethod FROM qx_cast WHERE castsource = 'su_t'::regtype",
        });
    });
    // su_joe owns neither int4 nor bool, so that cast fails on type ownership. The row types of
    // su_t and su_u are his own, which leaves the superuser rule as the reason WITHOUT FUNCTION is
    // refused. For su_t AS text, owning one of the two types is enough, and the i read at the end
    // is the INOUT method of that cast.
    const std::vector<std::string> expected = {
        "",
        "",
        "ERROR 42501 only superuser can define a leakproof function",
        "",
        "ERROR 42501 must be superuser to create custom procedural language",
        "ERROR 42501 must be owner of type integer or type boolean",
        "",
        "",
        "ERROR 42501 must be superuser to create a cast WITHOUT FUNCTION",
        "",
        "ERROR 42501 permission denied for language internal",
        "",
        "i",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
