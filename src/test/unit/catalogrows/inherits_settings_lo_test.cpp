// Inheritance lookups, stored per-database and per-role settings, and
// large-object rows, on template1's real catalogs.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qx_db_role_setting.h"
#include "catalog/qx_inherits_fn.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/template1_checks.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small catalog states on a `Template1` cluster, runs one catalog routine after another on
// them, and compares the outcomes as text. Each test body runs inside `db.run` and only collects
// strings; the expectations are checked after it returns, so a failing step shows up as a
// differing line. Rows are read back by plain scans of the catalogs, and errors are turned into
// text by `attempt`. Changes become visible to later reads through `CommandCounterIncrement`, so
// the order of writes, increments and reads matters throughout.
Oid make_table(const char *name)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    // Without this the rows just written for the table stay invisible to the lookups by OID and
    // name that follow.
    CommandCounterIncrement();
    return relid;
}


// Links child to parent by writing the inheritance row directly, with no check of the columns. The
// row alone is not enough: the parent's flag has to be set as well before a lookup will find the
// child.
void inherit(Oid child, Oid parent, int seqno)
{
    InsertCatalogRow(InheritsRelationId, {{"inhrelid", ObjectIdGetDatum(child)},
                                          {"inhparent", ObjectIdGetDatum(parent)},
                                          {"inhseqno", Int32GetDatum(seqno)}});
    SetCatalogHasSubclass(parent, true);
}

// Joins the relation names with single spaces in list order, so the tests check order as well as
// content. An empty list gives an empty string.
std::string names(List *oids)
{
    std::string out;
    for (ListItem *l = list_head(oids); l != nullptr; l = lnext(l))
        out += std::string(out.empty() ? "" : " ") + get_rel_name(lfirst_oid(l));
    return out;
}

// Does for an integer list what `names` does for OIDs; here it prints the parent counts, which
// line up position by position with the tables found.
std::string ints(List *values)
{
    std::string out;
    for (ListItem *l = list_head(values); l != nullptr; l = lnext(l))
        out += std::string(out.empty() ? "" : " ") + std::to_string(lfirst_int(l));
    return out;
}

// Covers the inheritance lookups on a diamond, then the two ways the flag and the rows can
// disagree, then row types and a missing relation.
TEST(InheritanceTest, DiamondListsEachTableOnceWithItsParentCount)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        // B's OID is below C's: made first.
        Oid a = make_table("a"), b = make_table("b"), c = make_table("c"), d = make_table("d");
        // The diamond: b and c are children of a, and d is a child of both. d's second link has
        // sequence number 2 because it is d's second parent.
        inherit(b, a, 1);
        inherit(c, a, 1);
        inherit(d, b, 1);
        inherit(d, c, 2);
        List *counts = nullptr;
        // The walk starts with a itself, which has count 0 as no parent was followed to reach it.
        // d is reached through b and again through c, yet is listed once with count 2, giving "a b
        // c d" beside "0 1 1 2".
        List *all = find_all_inheritors(a, AccessShareLock, &counts);
        std::vector<std::string> out = {names(all), ints(counts), names(find_inheritance_children(a, NoLock)),
                                        names(find_inheritance_children(d, NoLock))};
        // A flag left set after the children went reads the catalog and finds none.
        Oid e = make_table("e");
        // e never had a child, so the flag is set here with no row behind it, the same state as
        // when the last child has gone.
        SetCatalogHasSubclass(e, true);
        // The brackets keep an empty result recognisable in the output.
        out.push_back("[" + names(find_inheritance_children(e, NoLock)) + "]");
        // `has_subclass` answers from the flag, not from the rows, so it still says yes for the
        // childless e.
        out.push_back(has_subclass(e) ? "flag" : "no flag");
        // A row without the flag is not even read: the child stays unseen.
        Oid f = make_table("f"), g = make_table("g");
        inherit(g, f, 1);
        // `inherit` has just set this flag; clearing it leaves the row from g to f in place and
        // takes away only the hint that it exists.
        SetCatalogHasSubclass(f, false);
        out.push_back("[" + names(find_inheritance_children(f, NoLock)) + "]");
        // Row types: d's inherits from a's through either side; a's not from d's.
        out.push_back(typeInheritsFrom(get_rel_type_id(d), get_rel_type_id(a)) ? "d<a" : "not d<a");
        // The reverse question guards against a check that merely finds the two types related,
        // whichever way round.
        out.push_back(typeInheritsFrom(get_rel_type_id(a), get_rel_type_id(d)) ? "a<d" : "not a<d");
        // No relation has this OID, so the flag cannot be read and an error is raised instead of a
        // plain "no". The expected text holds the SQLSTATE, the message and a closing " / ".
        out.push_back(attempt([] { has_subclass(99999); }));
        return out;
    });
    std::vector<std::string> expected = {"a b c d", "0 1 1 2", "b c", "", "[]", "flag", "[]", "d<a", "not a<d",
                                         "XX000 cache lookup failed for relation 99999 / "};
    EXPECT_EQ(lines, expected);
}

// The SET or RESET statement of the text, as the grammar makes it.
VariableSetStmt *set_stmt(const char *sql)
{
    // Takes the first statement only and casts it unchecked, so the text must be a single SET or
    // RESET.
    return (VariableSetStmt *) linitial(raw_parser(sql));
}

// The stored array of the pair, or "none" without a row.
std::string stored(Oid db, Oid role)
{
    Relation rel = heap_open(DbRoleSettingRelationId, AccessShareLock);
    // The scan sees the effects of finished commands only, so callers increment the command
    // counter after a change and before calling this.
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    std::string out = "none";
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        // Both halves are compared as plain values. `InvalidOid` therefore matches only rows
        // stored with 0 in that column, such as a role's setting for all databases, and is no
        // wildcard.
        if (DatumGetObjectId(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)) != db ||
            DatumGetObjectId(heap_getattr(tup, 2, RelationGetDescr(rel), &isnull)) != role)
            continue;
        Datum a = heap_getattr(tup, 3, RelationGetDescr(rel), &isnull);
        // Printed as array text, such as {work_mem=2MB,search_path=x}, which also shows the order
        // of the entries.
        out = isnull ? "null" : OidOutputFunctionCall(751, a);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return out;
}

// Follows one row, for this database and the superuser, through its whole life: absent, created,
// extended, changed, shrunk and removed, twice over. The end checks which rows a drop by role
// takes.
TEST(StoredSettingsTest, RowsFollowSetResetAndGo)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid dbid = MyDatabaseId, role = BOOTSTRAP_SUPERUSERID;
        std::vector<std::string> out;
        // Applies one statement and records the row as it then stands. The increment sits between
        // the two so that this read, and the next step's own search for the row, see the change.
        auto step = [&](VariableSetStmt *stmt) {
            AlterSetting(dbid, role, stmt);
            CommandCounterIncrement();
            out.push_back(stored(dbid, role));
        };
        step(set_stmt("RESET ALL"));      // nothing to reset: no row
        step(set_stmt("RESET work_mem"));       // nor for one variable
        step(set_stmt("SET work_mem = '2MB'"));     // a new row
        step(set_stmt("SET search_path = x"));    // added
        // The new value takes the old entry's place: work_mem stays in front of search_path
        // instead of moving to the end.
        step(set_stmt("SET work_mem = '3MB'"));     // replaced
        step(set_stmt("RESET enable_seqscan")); // absent: unchanged
        // SET ... TO DEFAULT takes the entry out just as a RESET would; the word DEFAULT is never
        // stored.
        step(set_stmt("SET search_path TO DEFAULT"));
        step(set_stmt("SET work_mem TO DEFAULT")); // the last entry: the row goes
        step(set_stmt("SET work_mem = '2MB'"));
        // Clears the row in one go, so the result is "none" and not an empty array.
        step(set_stmt("RESET ALL"));
        // DropSetting by role alone takes every database's row of the role.
        AlterSetting(dbid, role, set_stmt("SET work_mem = '2MB'"));
        // Three different rows are written here: this database with the role, all databases with
        // the role, and this database with no role. As no row is touched twice, one increment
        // after them is enough.
        AlterSetting(InvalidOid, role, set_stmt("SET work_mem = '4MB'"));
        AlterSetting(dbid, InvalidOid, set_stmt("SET work_mem = '5MB'"));
        CommandCounterIncrement();
        DropSetting(InvalidOid, role);
        CommandCounterIncrement();
        // Only the row without a role survives, hence "none none {work_mem=5MB}".
        out.push_back(stored(dbid, role) + " " + stored(InvalidOid, role) + " " + stored(dbid, InvalidOid));
        return out;
    });
    std::vector<std::string> expected = {"none",
                                         "none",
                                         "{work_mem=2MB}",
                                         "{work_mem=2MB,search_path=x}",
                                         "{work_mem=3MB,search_path=x}",
                                         "{work_mem=3MB,search_path=x}",
                                         "{work_mem=3MB}",
                                         "none",
                                         "{work_mem=2MB}",
                                         "none",
                                         "none none {work_mem=5MB}"};
    EXPECT_EQ(lines, expected);
}

// Checks that the source of a value decides which one wins, not the order in which values are
// applied.
TEST(StoredSettingsTest, AClientStartupValueBeatsADatabaseSetting)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid dbid = MyDatabaseId;
        AlterSetting(dbid, InvalidOid, set_stmt("SET work_mem = '2MB'"));
        // The next call changes the same row, so it has to see the row first; with the increment
        // it adds search_path to the array that already holds work_mem.
        CommandCounterIncrement();
        AlterSetting(dbid, InvalidOid, set_stmt("SET search_path = fromdb"));
        AlterSetting(InvalidOid, BOOTSTRAP_SUPERUSERID, set_stmt("SET search_path = fromrole"));
        CommandCounterIncrement();
        // Set before the stored settings are applied, so the database's 2MB arrives later and must
        // still lose.
        SetConfigOption("work_mem", "3MB", QXC_BACKEND, GUC_SOURCE_CLIENT);
        Relation rel = heap_open(DbRoleSettingRelationId, AccessShareLock);
        // The role's settings go first and the database's second. If the last writer won,
        // search_path would end as fromdb; fromrole shows that the user source outranks the
        // database source.
        ApplySetting(InvalidOid, BOOTSTRAP_SUPERUSERID, rel, GUC_SOURCE_USER);
        ApplySetting(dbid, InvalidOid, rel, GUC_SOURCE_DATABASE);
        heap_close(rel, AccessShareLock);
        return std::vector<std::string>{std::string(GetConfigOption("work_mem", false, false)), std::string(GetConfigOption("search_path", false, false))};
    });
    // work_mem reads in kilobytes: 3MB, not the database's 2MB (2048).
    std::vector<std::string> expected = {"3072", "fromrole"};
    EXPECT_EQ(lines, expected);
}

// Gives the owner's OID and the access list of a large object's metadata row, such as "10 null"
// when no list is stored, or "none" without a row.
std::string lo_owner(Oid loid)
{
    Relation rel = heap_open(LargeObjectMetadataRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    std::string out = "none";
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        // A large object's number is the OID of its metadata row itself, not one of its columns.
        if (HeapTupleGetOid(tup) != loid)
            continue;
        bool isnull;
        out = std::to_string(DatumGetObjectId(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)));
        Datum acl = heap_getattr(tup, 2, RelationGetDescr(rel), &isnull);
        out += isnull ? " null" : std::string(" ") + OidOutputFunctionCall(751, acl);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return out;
}

// Counts the data rows of a large object. They live in another catalog than the metadata, so a
// drop has to clear both.
int pages_of(Oid loid)
{
    Relation rel = heap_open(LargeObjectRelationId, AccessShareLock);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    int n = 0;
    for (HeapTuple tup; (tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr;) {
        bool isnull;
        // The comparison adds 1 for a row of this object and 0 for any other.
        n += DatumGetObjectId(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)) == loid;
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return n;
}

// Takes one large object from creation through a change of owner to its drop, then repeats the
// calls on the missing object and tries one as a user without the right.
TEST(LargeObjectRowsTest, CreateOwnDropAndTheirErrors)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid joe = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("joe")},
                                                      {"rolinherit", BoolGetDatum(true)},
                                                      {"rolconnlimit", Int32GetDatum(-1)}});
        CommandCounterIncrement();
        Oid lo = LargeObjectCreate(4242);
        // `InvalidOid` leaves the choice of number to the call, whereas 4242 above is used as
        // given.
        Oid other = LargeObjectCreate(InvalidOid);
        CommandCounterIncrement();
        out.push_back(std::to_string(lo) + " " + (OidIsValid(other) && other != lo ? "new oid" : "no oid"));
        out.push_back(LargeObjectExists(lo) ? "exists" : "missing");
        out.push_back(lo_owner(lo));
        // Three pages are written straight into the data catalog, so that the drop has something
        // to remove beyond the metadata row.
        for (int page = 0; page < 3; page++)
            InsertCatalogRow(LargeObjectRelationId, {{"loid", ObjectIdGetDatum(lo)},
                                                     {"pageno", Int32GetDatum(page)},
                                                     {"data", PointerGetDatum(cstring_to_text("x"))}});
        CommandCounterIncrement();
        // The same owner writes nothing; a new one is recorded with its dependency.
        LargeObjectAlterOwner(lo, BOOTSTRAP_SUPERUSERID);
        // The call before changed no row, so this one can follow it without an increment in
        // between.
        LargeObjectAlterOwner(lo, joe);
        CommandCounterIncrement();
        out.push_back(lo_owner(lo) == std::to_string(joe) + " null" ? "joe owns it" : lo_owner(lo));
        out.push_back(std::to_string(pages_of(lo)));
        // Must take the metadata row and all three pages: the count goes from 3 to 0.
        LargeObjectDrop(lo);
        CommandCounterIncrement();
        out.push_back(std::string(LargeObjectExists(lo) ? "exists" : "missing") + " " + std::to_string(pages_of(lo)));
        out.push_back(attempt([&] { LargeObjectDrop(lo); }));
        out.push_back(attempt([&] { LargeObjectAlterOwner(lo, joe); }));
        // A non-owner may not give it away.
        SetUserIdAndSecContext(joe, 0);
        out.push_back(attempt([&] { LargeObjectAlterOwner(other, joe); }));
        return out;
    });
    std::vector<std::string> expected = {"4242 new oid",
                                         "exists",
                                         "10 null",
                                         "joe owns it",
                                         "3",
                                         "missing 0",
                                         "42704 large object 4242 does not exist / ",
                                         "42704 large object 4242 does not exist / ",
                                         "42501 must be owner of large object " + std::to_string(0) + " / "};
    // An assertion rather than an expectation, since the loop indexes both vectors and `back()`
    // needs an element.
    ASSERT_EQ(lines.size(), expected.size());
    // Stops one short of the end: the last message contains the OID chosen at run time, which
    // cannot be written down beforehand.
    for (size_t i = 0; i + 1 < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << i;
    // `rfind` with position 0 can match only at the very start, so this is a prefix test that
    // leaves the OID open.
    EXPECT_EQ(lines.back().rfind("42501 must be owner of large object ", 0), 0u) << lines.back();
}

} // namespace
