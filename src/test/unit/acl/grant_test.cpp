// GRANT and REVOKE on template1's real catalogs: what each statement stores
// in the object's ACL, the warnings and errors of what cannot be granted,
// column privileges, the shared dependencies that follow the ACL, default
// privileges and DROP OWNED.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Output function acl_text runs on ACL datums: an ACL is an array of aclitems, so its text has the
// array's braces and commas, as in {joe=arwdDxt/joe,bob=r/joe}.
constexpr Oid ArrayOutProc = F_ARRAY_OUT;


// Writes the role's row straight into the catalog instead of running a statement, and returns its
// OID. Tests that need a role of their own, such as "pinned", call this inside their transaction.
Oid make_role(const char *name)
{
    Oid oid = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue(name)},
                                                  {"rolinherit", BoolGetDatum(true)},
                                                  {"rolcanlogin", BoolGetDatum(true)},
                                                  {"rolconnlimit", Int32GetDatum(-1)}});
    // Makes the new row visible to later lookups in this transaction; without it get_role_oid
    // would not find the role yet.
    CommandCounterIncrement();
    return oid;
}

// A relation of int4 columns a, b, c (none for a sequence) owned by owner in nsp.
Oid make_relation(const char *name, char relkind, Oid owner, Oid nsp)
{
    // A sequence gets the single column a, which the column grants on s.q name. Other kinds get a,
    // b and c as attributes 1 to 3, the numbers attacl and the "/2" of shdeps refer to.
    int natts = relkind == 'S' ? 1 : 3;
    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    const char *names[] = {"a", "b", "c"};
    for (int i = 0; i < natts; i++)
        TupleDescInitEntry(desc, (int16) (i + 1), names[i], INT4OID, -1, 0);
    // The owner is passed in rather than taken from the current user, so tables can be made for
    // any role without switching to it. Default privileges of that owner apply here: with SELECT
    // to PUBLIC as joe's default, a new table starts as {=r/joe,joe=arwdDxt/joe}.
    Oid relid = heap_create_with_catalog(name, nsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid, owner, desc, NIL,
                                         relkind, 'p', false, false, true, 0, COMMIT_ACTION_NONE, 0, true, true);
    CommandCounterIncrement();
    return relid;
}

// Declared ahead of its definition because make_objects issues the first grant through it.
std::string exec_as(const char *rolname, const std::string &sql);

// The objects every test starts from, committed once per cluster: roles joe
// (owner of everything), bob and carol; schema s, usable by PUBLIC, with table t,
// sequence q and view v. "ok" when the usage grant went through.
std::string make_objects()
{
    // The order matters: the schema needs joe's OID as its owner, and the relations need the
    // schema's. The OIDs of bob and carol are dropped because tests find them by name.
    Oid joe = make_role("joe");
    make_role("bob");
    make_role("carol");
    Oid nsp = NamespaceCreate("s", joe, false);
    // The schema's row has to be visible before relations are created in it.
    CommandCounterIncrement();
    make_relation("t", 'r', joe, nsp);
    make_relation("q", 'S', joe, nsp);
    make_relation("v", 'v', joe, nsp);
    // Without USAGE for PUBLIC, bob and carol would be stopped at the schema and the tests could
    // not reach the checks on s.t itself. It also means that the schema's ACL is not null when a
    // test starts: it already holds "=U/joe".
    return exec_as("joe", "GRANT USAGE ON SCHEMA s TO PUBLIC");
}

// "super" is the bootstrap superuser, whatever its name.
Oid role(const char *name) { return strcmp(name, "super") == 0 ? BOOTSTRAP_SUPERUSERID : get_role_oid(name, false); }

// Looks in schema s alone. Tables that a test creates elsewhere, such as n1 in
// QX_CATALOG_NAMESPACE, have to be read by the OID make_relation returned.
Oid relation_oid(const char *name)
{
    return get_relname_relid(name, get_namespace_oid("s", false));
}

// The ACL of a cached row's column in text form; "null" for a null ACL, "no row" without the row.
std::string acl_text(int cacheId, HeapTuple tup, int attnum)
{
    // Takes over the caller's reference to a syscache tuple and releases it below, so callers pass
    // the search result directly and must not use or release it afterwards. A missed search holds
    // no reference, hence the early return.
    if (tup == nullptr)
        return "no row";
    bool isnull;
    Datum acl = SysCacheGetAttr(cacheId, tup, attnum, &isnull);
    // The text is built before the release because the datum may point into the cached tuple.
    // "null" and "{}" are different results: null means the built-in defaults apply, while "{}" is
    // a stored ACL without items, as after the owner revokes everything from himself.
    std::string text = isnull ? "null" : OidOutputFunctionCall(ArrayOutProc, acl);
    ReleaseSysCache(tup);
    return text;
}

// For caches with one or two keys; the single-key callers pass 0 for the second. The last argument
// is the position of the ACL column in that cache's row, so it has to follow any change to the
// catalog's column order.
std::string acl_text(int cacheId, Datum key1, Datum key2, int attnum)
{
    return acl_text(cacheId, SearchSysCache2(cacheId, key1, key2), attnum);
}

std::string relacl(const char *rel) { return acl_text(RELATION_BY_OID, ObjectIdGetDatum(relation_oid(rel)), 0, 26); }

// Columns count from 1, so attacl("t", 3) reads the ACL of column c.
std::string attacl(const char *rel, int16 attnum)
{
    return acl_text(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relation_oid(rel)), Int16GetDatum(attnum), 19);
}

// This cache is searched by name, so the key is a C string where the other helpers pass an OID.
std::string nspacl() { return acl_text(NAMESPACE_BY_NAME, CStringGetDatum("s"), 0, 3); }

// Runs each statement as the role; "ok" or the error, with the warnings before it.
std::string exec_as(const char *rolname, const std::string &sql)
{
    // The caller's identity is kept so that it can be put back after the statements, whether they
    // succeed or fail.
    Oid saved;
    int saved_context;
    GetUserIdAndSecContext(&saved, &saved_context);
    // The role is resolved before the switch and outside attempt, so an unknown rolname raises
    // from here instead of turning into a result string.
    SetUserIdAndSecContext(role(rolname), saved_context);
    // Has to exist before the statements run, since warnings do not end a statement and would not
    // show in what attempt returns.
    ReportRecorder recorder;
    // An ERROR comes back as text, so a test can go on to its next step after a refusal. Parsing
    // happens inside as well, which turns errors raised by the parser into results too.
    std::string result = attempt([&] {
        // The string may hold several statements, as in "GRANT ...; GRANT ...". The first error
        // leaves the loop, so those after it do not run.
        for (ListItem *cell = list_head(raw_parser(sql.c_str())); cell != nullptr; cell = lnext(cell)) {
            Node *stmt = (Node *) lfirst(cell);
            // REVOKE is parsed into a GrantStmt as well. Whatever is not a GrantStmt is cast to
            // the other type unchecked, so sql may hold only GRANT, REVOKE and ALTER DEFAULT
            // PRIVILEGES.
            if (IsA(stmt, GrantStmt))
                ExecuteGrantStmt((GrantStmt *) stmt);
            else
                ExecAlterDefaultPrivilegesStmt((AlterDefaultPrivilegesStmt *) stmt);
            // Lets the next statement, and the catalog reads that follow the call, see what this
            // one stored.
            CommandCounterIncrement();
        }
    });
    // Reached after an error too, because attempt has already caught it; the next step would
    // otherwise run as the wrong role.
    SetUserIdAndSecContext(saved, saved_context);
    std::string warnings;
    // Reports of other levels are left out. A grant that changed nothing reads as: WARNING 01007
    // no privileges were granted for "t"; ok.
    for (const RecordedReport &r : recorder.reports())
        if (r.level == WARNING)
            warnings += "WARNING " + std::string(unpack_sql_state(r.sqlstate)) + " " + r.message + "; ";
    return warnings + result;
}

// The qx_shdepend rows of this database's object (kind, role) in index order.
std::string shdeps(Oid classId, Oid objid)
{
    // Reads the whole catalog without scan keys and picks the object's rows by class and OID in
    // the loop. Entries appear in the order the scan meets the rows, and the expected strings
    // depend on it.
    Relation rel = heap_open(SharedDependRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    std::string out;
    TupleDesc desc = RelationGetDescr(rel);
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        if (DatumGetObjectId(heap_getattr(tup, Anum_qx_shdepend_classid, desc, &isnull)) != classId ||
            DatumGetObjectId(heap_getattr(tup, Anum_qx_shdepend_objid, desc, &isnull)) != objid)
            continue;
        // Zero stands for the object as a whole, otherwise this is the column number.
        int32 sub = DatumGetInt32(heap_getattr(tup, Anum_qx_shdepend_objsubid, desc, &isnull));
        Oid ref = DatumGetObjectId(heap_getattr(tup, 6, desc, &isnull));
        char kind = DatumGetChar(heap_getattr(tup, 7, desc, &isnull));
        // One entry is kind, colon, role, an optional column and a trailing space. A table owned
        // by joe with a grant to carol on column b gives "o:joe a:carol/2 ".
        out += std::string(1, kind) + ":" + RoleNameOf(ref) + (sub != 0 ? "/" + std::to_string(sub) : "") + " ";
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return out;
}

// Prepares the shared objects once for the whole suite. Tests change them only inside db_->run, so
// every test finds t with a null ACL again.
class GrantTest : public Template1Suite<GrantTest> {
  protected:
    static void SetUpTestSuite()
    {
        // The base set-up has to come first, because it provides the db_ used on the next line.
        Template1Suite::SetUpTestSuite();
        // The true argument commits the objects; the tests leave it out, so what they store does
        // not last. The value returned is the outcome of the USAGE grant, and anything but "ok"
        // stops the suite here.
        std::string made = db_->run1(
            [] { return make_objects(); }, true);
        ASSERT_EQ(made, "ok");
    }
};

// A statement together with the text it must produce and the ACL it must leave. Checking both
// shows that a refused statement also stored nothing.
struct GrantCase {
    const char *as;
    const char *sql;
    const char *result; // "ok", the error, with warnings before it
    const char *acl;    // relacl of t afterwards, or of another object named by the check
};

TEST_F(GrantTest, StatementsOnTableStoreTheirItems)
{
    // Each case runs in its own transaction from the committed objects.
    const GrantCase cases[] = {
        {"joe", "GRANT SELECT ON s.t TO bob", "ok", "{joe=arwdDxt/joe,bob=r/joe}"},
        {"joe", "GRANT SELECT, INSERT ON TABLE s.t TO bob WITH GRANT OPTION", "ok", "{joe=arwdDxt/joe,bob=a*r*/joe}"},
        {"joe", "GRANT ALL ON s.t TO PUBLIC", "ok", "{joe=arwdDxt/joe,=arwdDxt/joe}"},
        {"joe", "REVOKE ALL ON s.t FROM joe", "ok", "{}"},
        {"joe", "GRANT SELECT ON s.t TO PUBLIC WITH GRANT OPTION", "0LP01 grant options can only be granted to roles / ",
         "null"},
        {"joe", "GRANT USAGE ON s.t TO bob", "0LP01 invalid privilege type USAGE for table / ", "null"},
        {"joe", "GRANT EXECUTE ON s.t TO bob", "0LP01 invalid privilege type EXECUTE for relation / ", "null"},
        {"joe", "GRANT frob ON s.t TO bob", "42601 unrecognized privilege type \"frob\" / ", "null"},
        {"joe", "GRANT SELECT ON s.t TO nobody", "42704 role \"nobody\" does not exist / ", "null"},
        {"joe", "GRANT SELECT ON s.nosuch TO bob", "42P01 relation \"s.nosuch\" does not exist / ", "null"},
        {"joe", "GRANT USAGE ON SEQUENCE s.t TO bob", "42809 \"t\" is not a sequence / ", "null"},
        {"joe", "GRANT SELECT (a) ON SEQUENCE s.q TO bob", "0LP01 column privileges are only valid for relations / ",
         "null"},
        // A grantor without grant option: a warning and nothing changes; holding nothing: an error.
        {"bob", "GRANT SELECT ON s.t TO carol", "42501 permission denied for relation t / ", "null"},
        {"bob", "GRANT SELECT (a) ON s.t TO carol", "42501 permission denied for column \"a\" of relation \"t\" / ", "null"},
    };
    // USAGE and EXECUTE are refused in different words: USAGE can suit a sequence named without
    // its kind, so it is refused for this "table", while EXECUTE suits no "relation" at all.
    for (const GrantCase &c : cases) {
        // The ACL is read in the same run as the statement, since the change is gone when the next
        // case begins.
        std::vector<std::string> lines = db_->run([&] {
            std::string result = exec_as(c.as, c.sql);
            return std::vector<std::string>{result, relacl("t")};
        });
        // Guards the two index accesses below. The statement is appended to each message because
        // all cases share these lines.
        ASSERT_EQ(lines.size(), 2u) << c.sql;
        EXPECT_EQ(lines[0], c.result) << c.sql;
        EXPECT_EQ(lines[1], c.acl) << c.sql;
    }
}

TEST_F(GrantTest, GrantorsWithoutOptionsAndSequencesUnderTable)
{
    // All steps share one transaction, so each starts from the ACL the earlier ones left. Results
    // are matched by position: a step added here needs its text at the same place in expected.
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        out.push_back(exec_as("joe", "GRANT SELECT ON s.t TO bob"));
        // bob holds SELECT without grant option: a warning, no change.
        out.push_back(exec_as("bob", "GRANT SELECT ON s.t TO carol"));
        out.push_back(relacl("t"));
        // With the option for SELECT only, ALL grants SELECT silently; a list warns "not all".
        out.push_back(exec_as("joe", "GRANT SELECT ON s.t TO bob WITH GRANT OPTION"));
        out.push_back(exec_as("bob", "GRANT ALL ON s.t TO carol"));
        out.push_back(exec_as("bob", "GRANT SELECT, UPDATE ON s.t TO carol"));
        // Carol's item names bob as grantor, because he acted on his own grant option and not for
        // the owner. His item is now r*, replacing the plain r of the first grant.
        out.push_back(relacl("t"));
        // Bob holds a grant option for SELECT but none for TRUNCATE, so this is a warning and not
        // the permission error that a role holding nothing gets.
        out.push_back(exec_as("bob", "REVOKE TRUNCATE ON s.t FROM carol"));
        // ON TABLE of a sequence: ALL is its three privileges without a word; INSERT warns and is dropped.
        out.push_back(exec_as("joe", "GRANT ALL ON TABLE s.q TO bob"));
        out.push_back(exec_as("joe", "GRANT INSERT, SELECT ON TABLE s.q TO carol"));
        out.push_back(relacl("q"));
        // UPDATE is a sequence privilege but not one for a sequence's column, so it is dropped
        // with a warning and only SELECT is stored.
        out.push_back(exec_as("joe", "GRANT SELECT (a), UPDATE (a) ON s.q TO carol"));
        out.push_back(attacl("q", 1));
        return out;
    });
    std::vector<std::string> expected = {
        "ok",
        "WARNING 01007 no privileges were granted for \"t\"; ok",
        "{joe=arwdDxt/joe,bob=r/joe}",
        "ok",
        "ok",
        "WARNING 01007 not all privileges were granted for \"t\"; ok",
        "{joe=arwdDxt/joe,bob=r*/joe,carol=r/bob}",
        "WARNING 01006 no privileges could be revoked for \"t\"; ok",
        "ok",
        "WARNING 0LP01 sequence \"q\" only supports USAGE, SELECT, and UPDATE privileges; ok",
        "{joe=rwU/joe,bob=rwU/joe,carol=r/joe}",
        "WARNING 0LP01 sequence \"q\" only supports SELECT column privileges; ok",
        "{carol=r/joe}",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, ColumnPrivilegesFollowTableRevokes)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Column a gets r, b stays null and c gets both r and w. Unlike a table's ACL, a column's
        // shows no item for the owner.
        out.push_back(exec_as("joe", "GRANT SELECT (a, c), UPDATE (c) ON s.t TO bob"));
        out.push_back(attacl("t", 1) + " " + attacl("t", 2) + " " + attacl("t", 3));
        // A table-wide GRANT leaves the columns alone; a table-wide REVOKE takes SELECT from each.
        out.push_back(exec_as("joe", "GRANT SELECT ON s.t TO bob"));
        out.push_back(attacl("t", 1));
        out.push_back(exec_as("joe", "REVOKE SELECT ON s.t FROM bob"));
        // Column a held only SELECT and falls back to null; c loses the r of rw and keeps w.
        out.push_back(attacl("t", 1) + " " + attacl("t", 3));
        // The last column privilege revoked leaves a null ACL, not an empty one.
        out.push_back(exec_as("joe", "REVOKE UPDATE (c) ON s.t FROM bob"));
        out.push_back(attacl("t", 3));
        out.push_back(exec_as("joe", "GRANT SELECT (nosuch) ON s.t TO bob"));
        // DELETE acts on whole rows and is no column privilege, so the statement is refused even
        // though column a exists.
        out.push_back(exec_as("joe", "GRANT DELETE (a) ON s.t TO bob"));
        return out;
    });
    std::vector<std::string> expected = {
        "ok",
        "{bob=r/joe} null {bob=rw/joe}",
        "ok",
        "{bob=r/joe}",
        "ok",
        "null {bob=w/joe}",
        "ok",
        "null",
        "42703 column \"nosuch\" of relation \"t\" does not exist / ",
        "0LP01 invalid privilege type DELETE for column / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, OtherKindsAndTheirRefusals)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        out.push_back(exec_as("joe", "GRANT CREATE ON SCHEMA s TO bob"));
        // The PUBLIC item comes from the set-up and stands before bob's, which this test has just
        // added.
        out.push_back(nspacl());
        out.push_back(exec_as("joe", "GRANT SELECT ON SCHEMA s TO bob"));
        out.push_back(exec_as("joe", "GRANT USAGE ON SCHEMA nosuch TO bob"));
        // Untrusted languages refuse everyone, superusers included.
        out.push_back(exec_as("super", "GRANT USAGE ON LANGUAGE c TO bob"));
        // Run by the superuser like the steps around it, so that a refusal is about the kind of
        // object and not about missing rights. The sql language is trusted, so this one passes
        // where c did not.
        out.push_back(exec_as("super", "GRANT USAGE ON LANGUAGE sql TO bob"));
        out.push_back(exec_as("super", "GRANT USAGE ON TYPE _int4 TO bob"));
        // The type int4 exists, so the refusal is about its kind (42809) and not about a missing
        // object (42704).
        out.push_back(exec_as("super", "GRANT USAGE ON DOMAIN int4 TO bob"));
        out.push_back(exec_as("super", "GRANT CONNECT ON DATABASE template1 TO bob"));
        // The code for a missing object depends on its kind: 3D000 for a database, 3F000 for a
        // schema and 42704 for the remaining kinds here.
        out.push_back(exec_as("super", "GRANT CONNECT ON DATABASE nosuch TO bob"));
        out.push_back(exec_as("super", "GRANT SELECT ON LARGE OBJECT 1234 TO bob"));
        out.push_back(exec_as("super", "GRANT CREATE ON TABLESPACE qx_default TO bob"));
        out.push_back(exec_as("super", "GRANT CREATE ON TABLESPACE nosuch TO bob"));
        out.push_back(exec_as("super", "GRANT USAGE ON LANGUAGE nosuch TO bob"));
        out.push_back(exec_as("super", "GRANT USAGE ON FOREIGN DATA WRAPPER nosuch TO bob"));
        out.push_back(exec_as("super", "GRANT USAGE ON FOREIGN SERVER nosuch TO bob"));
        return out;
    });
    std::vector<std::string> expected = {
        "ok",
        "{joe=UC/joe,=U/joe,bob=C/joe}",
        "0LP01 invalid privilege type SELECT for schema / ",
        "3F000 schema \"nosuch\" does not exist / ",
        "42809 language \"c\" is not trusted / ",
        "ok",
        "0LP01 cannot set privileges of array types / ",
        "42809 \"int4\" is not a domain / ",
        "ok",
        "3D000 database \"nosuch\" does not exist / ",
        "42704 large object 1234 does not exist / ",
        "ok",
        "42704 tablespace \"nosuch\" does not exist / ",
        "42704 language \"nosuch\" does not exist / ",
        "42704 foreign-data wrapper \"nosuch\" does not exist / ",
        "42704 server \"nosuch\" does not exist / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, AllTablesInSchemaCoversTablesAndViewsNotSequences)
{
    std::vector<std::string> lines = db_->run([] {
        // Elements of a braced list are evaluated from left to right, so the grant has run before
        // the three ACLs are read. In the arguments of an ordinary function call that order would
        // not be guaranteed.
        return std::vector<std::string>{exec_as("joe", "GRANT SELECT ON ALL TABLES IN SCHEMA s TO bob"), relacl("t"),
                                        relacl("v"), relacl("q")};
    });
    std::vector<std::string> expected = {"ok", "{joe=arwdDxt/joe,bob=r/joe}", "{joe=arwdDxt/joe,bob=r/joe}", "null"};
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, SharedDependenciesFollowTheAcl)
{
    std::vector<std::string> lines = db_->run([] {
        // One OID serves all the snapshots below, since neither the grants nor the change of owner
        // give the table a new one.
        Oid t = relation_oid("t");
        std::vector<std::string> out;
        out.push_back(shdeps(RelationRelationId, t));
        // The owner and PUBLIC get no privilege rows; a grantee does, a column grant its own.
        exec_as("joe", "GRANT SELECT ON s.t TO joe, PUBLIC");
        out.push_back(shdeps(RelationRelationId, t));
        exec_as("joe", "GRANT SELECT ON s.t TO bob");
        exec_as("joe", "GRANT UPDATE (b) ON s.t TO carol");
        // The update grant is on b, the second column, so carol's row carries "/2" while bob's,
        // for the whole table, has no suffix.
        out.push_back(shdeps(RelationRelationId, t));
        exec_as("joe", "REVOKE ALL ON s.t FROM bob");
        out.push_back(shdeps(RelationRelationId, t));
        // A new owner's privilege rows go: ownership implies them.
        changeDependencyOnOwner(RelationRelationId, t, role("carol"));
        // exec_as does this after every statement; after a direct call it has to be done here, or
        // the scan would still see the old rows.
        CommandCounterIncrement();
        out.push_back(shdeps(RelationRelationId, t));
        return out;
    });
    std::vector<std::string> expected = {"o:joe ", "o:joe ", "o:joe a:bob a:carol/2 ", "o:joe a:carol/2 ",
                                         "o:carol "};
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, CheckSharedDependenciesListsAtMostOneHundred)
{
    std::vector<std::string> lines = db_->run([] {
        Oid bob = role("bob");
        Oid nsp = get_namespace_oid("s", false);
        std::vector<std::string> out;
        char *detail = nullptr, *log_detail = nullptr;
        // Bob owns nothing yet and has no grants, so the first answer is "free". This shows that
        // the later "depends" comes from the views alone.
        out.push_back(checkSharedDependencies(AuthIdRelationId, bob, &detail, &log_detail) ? "depends" : "free");
        // Each view adds one owner row for bob, and 150 of them is more than the client's list
        // will name.
        for (int i = 0; i < 150; i++)
            make_relation(("b" + std::to_string(i)).c_str(), 'v', bob, nsp);
        out.push_back(checkSharedDependencies(AuthIdRelationId, bob, &detail, &log_detail) ? "depends" : "free");
        // The messages are copied only after the second call, the one that finds dependents and
        // fills them in.
        std::string client = detail, log = log_detail;
        auto count = [](const std::string &s, const std::string &what) {
            size_t n = 0;
            for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
                n++;
            return n;
        };
        // The client's text names 100 views while the server log's names all 150.
        out.push_back(std::to_string(count(client, "owner of view")) + " " + std::to_string(count(log, "owner of view")));
        // The last line sums up the rest: 150 - 100 = 50. If the text had no newline, rfind would
        // give npos, and npos + 1 wraps to 0, so the whole text would be compared.
        out.push_back(client.substr(client.rfind('\n') + 1));
        return out;
    });
    std::vector<std::string> expected = {"free", "depends", "100 150",
                                         "and 50 other objects (see server log for list)"};
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, DependentsInOtherDatabasesAreCountedPerDatabase)
{
    std::vector<std::string> lines = db_->run([] {
        Oid carol = role("carol");
        // Only catalog rows are needed, not real databases: the message takes the name from here
        // and the count from the dependency rows.
        Oid other = InsertCatalogRow(DatabaseRelationId, {{"datname", CatalogNameValue("otherdb")}});
        Oid third = InsertCatalogRow(DatabaseRelationId, {{"datname", CatalogNameValue("thirddb")}});
        // Records carol as the owner of a relation in another database. Such an object cannot be
        // looked up from here, so it is counted and not described, and the object ids need not
        // exist.
        auto row = [&](Oid dbid, Oid objid) {
            InsertCatalogRow(SharedDependRelationId, {{"dbid", ObjectIdGetDatum(dbid)},
                                                      {"classid", ObjectIdGetDatum(RelationRelationId)},
                                                      {"objid", ObjectIdGetDatum(objid)},
                                                      {"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                                      {"refobjid", ObjectIdGetDatum(carol)},
                                                      {"deptype", CharGetDatum('o')}});
        };
        // The two rows of otherdb are kept apart by one of thirddb, so the expected counts of 2
        // and 1 hold only if rows are grouped by database and not merely when adjacent.
        row(other, 50000);
        row(third, 50001);
        row(other, 50002);
        CommandCounterIncrement();
        char *detail = nullptr, *log_detail = nullptr;
        checkSharedDependencies(AuthIdRelationId, carol, &detail, &log_detail);
        return std::vector<std::string>{one_line(detail), one_line(log_detail)};
    });
    std::vector<std::string> expected = {"2 objects in database otherdb|1 object in database thirddb",
                                         "2 objects in database otherdb|1 object in database thirddb"};
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, APinnedRoleRecordsNothingAndIsNeverDropped)
{
    std::vector<std::string> lines = db_->run([] {
        Oid pinned = make_role("pinned");
        // A row of kind 'p' pins the role. It has to be in place before the table below is
        // created, because the owner's dependency is recorded, or skipped, at that moment.
        InsertCatalogRow(SharedDependRelationId, {{"refclassid", ObjectIdGetDatum(AuthIdRelationId)},
                                                  {"refobjid", ObjectIdGetDatum(pinned)},
                                                  {"deptype", CharGetDatum('p')}});
        CommandCounterIncrement();
        Oid rel = make_relation("pinneds", 'r', pinned, get_namespace_oid("s", false));
        std::vector<std::string> out;
        // The brackets make an empty result visible: "[]" means that no owner row was written.
        out.push_back("[" + shdeps(RelationRelationId, rel) + "]");
        exec_as("joe", "GRANT SELECT ON s.t TO pinned");
        // The grant to the pinned role adds no entry either, so t still lists only its owner.
        out.push_back(shdeps(RelationRelationId, relation_oid("t")));
        out.push_back(attempt([&] { shdepDropOwned(list_make1_oid(pinned), DROP_RESTRICT); }));
        char *detail = nullptr, *log_detail = nullptr;
        // For a pinned role the check raises an error and does not return an answer, so it runs
        // under attempt and its result is not used.
        out.push_back(attempt([&] { checkSharedDependencies(AuthIdRelationId, pinned, &detail, &log_detail); }));
        return out;
    });
    std::vector<std::string> expected = {
        "[]", "o:joe ",
        "2BP01 cannot drop objects owned by role pinned because they are required by the database system / ",
        "2BP01 cannot drop role pinned because it is required by the database system / "};
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, DefaultPrivilegesStoreOnlyWhatDiffers)
{
    std::vector<std::string> lines = db_->run([] {
        Oid joe = role("joe");
        Oid nsp = get_namespace_oid("s", false);
        // Reads joe's default ACL for one kind of object. InvalidOid as the schema selects the
        // entry that applies in every schema, and "no row" means nothing is stored for that key.
        auto defacl = [&](Oid schema, char kind) {
            return acl_text(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND,
                            SearchSysCache3(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, ObjectIdGetDatum(joe),
                                            ObjectIdGetDatum(schema), CharGetDatum(kind)),
                            4);
        };
        // Creates a table for joe and reads the ACL it was born with. It goes by OID because some
        // of these tables lie outside schema s, and each name is used once because the tables
        // remain until the transaction ends.
        auto new_table_acl = [&](const char *name, Oid schema) {
            Oid relid = make_relation(name, 'r', joe, schema);
            return acl_text(RELATION_BY_OID, ObjectIdGetDatum(relid), 0, 26);
        };
        std::vector<std::string> out;
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO PUBLIC"));
        // The entry for all schemas is a complete ACL, holding the owner's item beside the
        // addition, and n1 starts with exactly that.
        out.push_back(defacl(InvalidOid, 'r'));
        out.push_back(new_table_acl("n1", QX_CATALOG_NAMESPACE));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES REVOKE SELECT ON TABLES FROM PUBLIC"));
        // The revoke brings the list back to the built-in default, so the row is removed and not
        // kept as a copy of it. Table n2 then starts with a null ACL.
        out.push_back(defacl(InvalidOid, 'r'));
        out.push_back(new_table_acl("n2", QX_CATALOG_NAMESPACE));
        // Per schema: only the addition is stored, and only tables there get it.
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES IN SCHEMA s GRANT SELECT ON TABLES TO PUBLIC"));
        out.push_back(defacl(nsp, 'r'));
        // A schema's entry is added to the default for all schemas: {=r/joe} joined with the
        // owner's joe=arwdDxt/joe gives n3 both items, while n4 in another schema stays null.
        out.push_back(new_table_acl("n3", nsp));
        out.push_back(new_table_acl("n4", QX_CATALOG_NAMESPACE));
        // The function default grants EXECUTE to PUBLIC: revoking it is a row; ALL to oneself is none.
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC"));
        // What remains is the owner's own EXECUTE. The row must exist, because without one PUBLIC
        // would get EXECUTE back from the built-in default.
        out.push_back(defacl(InvalidOid, 'f'));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES GRANT ALL ON SEQUENCES TO joe"));
        out.push_back(defacl(InvalidOid, 'S'));
        // Joe may set defaults only for roles he is a member of, and bob is not one of them.
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES FOR ROLE bob GRANT SELECT ON TABLES TO joe"));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES GRANT SELECT (a) ON TABLES TO bob"));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES GRANT USAGE ON TABLES TO bob"));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES IN SCHEMA s IN SCHEMA s GRANT SELECT ON TABLES TO bob"));
        // The named role, not the current one, needs CREATE on the schema.
        out.push_back(exec_as("super", "ALTER DEFAULT PRIVILEGES FOR ROLE bob IN SCHEMA s GRANT SELECT ON TABLES TO joe"));
        return out;
    });
    std::vector<std::string> expected = {
        "ok",
        "{=r/joe,joe=arwdDxt/joe}",
        "{=r/joe,joe=arwdDxt/joe}",
        "ok",
        "no row",
        "null",
        "ok",
        "{=r/joe}",
        "{=r/joe,joe=arwdDxt/joe}",
        "null",
        "ok",
        "{joe=X/joe}",
        "ok",
        "no row",
        "42501 must be member of role \"bob\" / ",
        "0LP01 default privileges cannot be set for columns / ",
        "0LP01 invalid privilege type USAGE for relation / ",
        "42601 conflicting or redundant options / ",
        "42501 permission denied for schema s / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(GrantTest, DropOwnedDropsObjectsAndRevokesPrivileges)
{
    std::vector<std::string> lines = db_->run([] {
        Oid bob = role("bob");
        Oid nsp = get_namespace_oid("s", false);
        // Gives bob an object of his own, so the call below has something to drop as well as
        // privileges to revoke.
        Oid bobs = make_relation("bobs", 'r', bob, nsp);
        std::vector<std::string> out;
        // Covers a privilege on the table and one on a column, which are stored in separate ACLs
        // and have to be removed from both.
        out.push_back(exec_as("joe", "GRANT SELECT ON s.t TO bob; GRANT UPDATE (a) ON s.t TO bob"));
        out.push_back(exec_as("joe", "ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO bob"));
        out.push_back(attempt([&] { shdepDropOwned(list_make1_oid(bob), DROP_RESTRICT); }));
        // Needed after the direct call, so that the reads below see the drop and the revokes.
        CommandCounterIncrement();
        out.push_back(get_rel_name(bobs) == nullptr ? "dropped" : "kept");
        // The table keeps a written-out ACL with only joe's item, while the column's, left without
        // any item, becomes null.
        out.push_back(relacl("t") + " " + attacl("t", 1));
        // Without bob's SELECT, joe's default equals the built-in one, so the whole row is gone
        // and not just bob's item.
        out.push_back(acl_text(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND,
                               SearchSysCache3(DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND, ObjectIdGetDatum(role("joe")),
                                               ObjectIdGetDatum(InvalidOid), CharGetDatum('r')),
                               4));
        char *detail = nullptr, *log_detail = nullptr;
        // "free" is the overall check: no ownership, table, column or default privilege still
        // refers to bob.
        out.push_back(checkSharedDependencies(AuthIdRelationId, bob, &detail, &log_detail) ? "depends" : "free");
        return out;
    });
    std::vector<std::string> expected = {"ok", "ok", "ok", "dropped", "{joe=arwdDxt/joe} null", "no row", "free"};
    EXPECT_EQ(lines, expected);
}

} // namespace
