// Relations entered into the catalogs and removed again: the rows a new
// relation gets, the checks on its columns, CHECK constraints and their
// names, dropped columns, and the foreign keys that stop a truncation.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/transam.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/smgr.h"
#include "support/template1_checks.h"
#include "support/report_recorder.h"
#include "test_support.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Creates, alters and drops relations through the heap catalog functions and reads the outcome
// back from the catalogs. Tests describe columns with make_desc, usually create the relation with
// create_table, and then look at its rows through attribute, class_row, check_names and
// type_column. CommandCounterIncrement must come between a catalog change and a lookup that
// depends on it, because a command does not see its own rows. The fixture's in_backend supplies
// the transaction and the supervisor flag, and expected failures run in a subtransaction through
// error_of so that the body can carry on after them.
constexpr Oid PublicNamespace = 2200;

// Only what differs between the tests' columns; make_desc gives each one type modifier -1 and no
// array dimensions.
struct Col {
    const char *name;
    Oid type;
};

TupleDesc make_desc(const std::vector<Col> &cols, bool hasoids = false)
{
    TupleDesc desc = CreateTemplateTupleDesc(int(cols.size()), hasoids);
    // Column numbers start at 1, so cols[0] becomes column 1.
    for (size_t i = 0; i < cols.size(); i++)
        TupleDescInitEntry(desc, int16(i + 1), cols[i].name, cols[i].type, -1, 0);
    return desc;
}

/* The error fn raises, caught in a subtransaction so that what it held is released. */
std::optional<CaughtError> error_of(const std::function<void()> &fn)
{
    return catch_error_in_subtransaction(fn);
}

// Fixes what the tests do not vary: the public schema, the default tablespace (0) and owner 10,
// the bootstrap superuser. The relation's OID is passed as InvalidOid, which leaves the choice to
// the callee, and the chosen one is returned.
Oid create_table(const char *name, const std::vector<Col> &cols, char kind = 'r', char persistence = 'p',
                 bool hasoids = false, List *constraints = NIL)
{
    Oid relid = heap_create_with_catalog(name, PublicNamespace, 0, InvalidOid, InvalidOid, InvalidOid, 10,
                                         make_desc(cols, hasoids), constraints, kind, persistence, false, false,
                                         true, 0, COMMIT_ACTION_NONE, (Datum) 0, false, false);
    // Makes the new rows visible to the cache searches the caller does next in the same
    // transaction.
    CommandCounterIncrement();
    return relid;
}

/* Column attnum's qx_attribute row as the cache sees it, copied; attname "" when missing. */
FormData_qx_attribute attribute(Oid relid, int16 attnum)
{
    // Zeroed, so a missing row comes back with an empty name. Tests rely on that to show that a
    // column has no row.
    FormData_qx_attribute att{};
    HeapTuple tup = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    if (tup == nullptr)
        return att;
    // Copied before the release, since the tuple belongs to the cache and must not be read after
    // it.
    att = *catalog_form<FormData_qx_attribute>(tup);
    ReleaseSysCache(tup);
    return att;
}

// Unlike attribute, this records a test failure when the row is missing, so use it only for
// relations that should exist.
FormData_qx_class class_row(Oid relid)
{
    FormData_qx_class cls{};
    HeapTuple tup = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the null case is left by hand.
    EXPECT_NE(tup, nullptr) << relid;
    if (tup == nullptr)
        return cls;
    cls = *catalog_form<FormData_qx_class>(tup);
    ReleaseSysCache(tup);
    return cls;
}

/* The names of the CHECK constraints of relid, in the order stored. */
std::vector<std::string> check_names(Oid relid)
{
    std::vector<std::string> names;
    Relation conrel = CatalogRelation(ConstraintRelationId);
    // No scan keys are given: the whole catalog is read and the rows are filtered in the loop.
    HeapScanDesc scan = heap_beginscan(conrel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
        bool isnull;
        // Columns are taken by number: 1 is the constraint's name, 3 its kind and 7 the relation
        // it belongs to. A change to the catalog's layout has to be followed here.
        Oid conrelid = DatumGetObjectId(heap_getattr(tup, 7, conrel->rd_att, &isnull));
        char contype = DatumGetChar(heap_getattr(tup, 3, conrel->rd_att, &isnull));
        // Foreign keys and other kinds share this catalog, hence the test for 'c'. The name is
        // copied into a std::string because the tuple is only good until the next heap_getnext.
        if (conrelid == relid && contype == 'c')
            names.emplace_back(NameStr(*DatumGetName(heap_getattr(tup, 1, conrel->rd_att, &isnull))));
    }
    heap_endscan(scan);
    return names;
}

/* A by-value column of the type's qx_type row. */
Datum type_column(Oid typid, const char *name)
{
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    EXPECT_NE(tup, nullptr) << typid;
    if (tup == nullptr)
        return 0;
    // Also the result for a name that matches no column, so a misspelt name reads as 0 rather than
    // as an error.
    Datum d = 0;
    // Finds the column's number by its name in the compiled-in schema; position i is attribute i +
    // 1.
    for (int i = 0; i < Natts_qx_type; i++)
        if (strcmp(Schema_qx_type[i].attname, name) == 0) {
            bool isnull;
            d = SysCacheGetAttr(TYPE_BY_OID, tup, i + 1, &isnull);
        }
    // After this the tuple may go away. The Datum survives because it holds the value itself; a
    // by-reference column would leave a dangling pointer.
    ReleaseSysCache(tup);
    return d;
}

// Refers to range table entry 1, the only relation a CHECK expression can see, at the current
// query level.
Var *column_ref(int16 attnum, Oid type)
{
    return makeVar(1, attnum, type, -1, InvalidOid, 0);
}

// Builds a constraint whose expression is already analysed and is passed as node text, so no SQL
// has to be parsed. A null name asks AddRelationNewConstraints to choose one.
Constraint *cooked_check(const char *name, Node *expr)
{
    Constraint *c = makeNode(Constraint);
    c->contype = CK_CHECK;
    c->conname = name != nullptr ? pstrdup(name) : nullptr;
    c->cooked_expr = nodeToString(expr);
    c->location = -1;
    return c;
}

TEST(HeapSystemColumns, DefinitionsByNumberAndName)
{
    ScratchContext scratch;
    EXPECT_STREQ(NameStr(SystemAttributeDefinition(-1, false)->attname), "ctid");
    EXPECT_STREQ(NameStr(SystemAttributeDefinition(-2, true)->attname), "oid");
    EXPECT_STREQ(NameStr(SystemAttributeDefinition(-7, false)->attname), "tableoid");
    EXPECT_EQ(SystemAttributeDefinition(-3, false)->atttypid, Oid(XIDOID));
    // System columns run from -1 to -7, so 0, 1 and -8 lie just outside. -2 (oid) is in range but
    // refused when the relation has no OIDs.
    for (std::pair<int16, bool> c : {std::pair<int16, bool>{-2, false}, {0, true}, {1, true}, {-8, true}}) {
        int16 attno = c.first;
        bool hasoids = c.second;
        auto err = catch_error([&] { SystemAttributeDefinition(attno, hasoids); });
        ASSERT_TRUE(err.has_value()) << attno;
        EXPECT_EQ(err->message, "invalid system attribute number " + std::to_string(attno));
    }
    // The lookup by name reports the same situation with null instead of an error.
    EXPECT_EQ(SystemAttributeByName("oid", false), nullptr);
    ASSERT_NE(SystemAttributeByName("oid", true), nullptr);
    EXPECT_EQ(SystemAttributeByName("cmax", false)->attnum, -6);
    EXPECT_EQ(SystemAttributeByName("a", true), nullptr);
}

// The class passes itself to Template1Suite. db_ is inherited and used from a static function, so
// it is one object shared by the tests of the suite, and what a test commits stays there for the
// later ones.
class HeapCatalogTest : public Template1Suite<HeapCatalogTest> {
  protected:
    // As in a backend under the supervisor, where row types get array types.
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*db_, [&] {
            // The flag is global, so it is cleared by a destructor, which runs even if body leaves
            // by an exception.
            struct UnderSupervisor {
                UnderSupervisor() { IsUnderQxmaster = true; }
                ~UnderSupervisor() { IsUnderQxmaster = false; }
            } under;
            (void) GetCurrentTransactionId();
            body();
        });
    }
};

TEST_F(HeapCatalogTest, NewTableGetsItsClassColumnSystemColumnAndTypeRows)
{
    in_backend([] {
        Oid relid = create_table("t", {{"a", INT4OID}, {"b", BOOLOID}});
        FormData_qx_class cls = class_row(relid);
        EXPECT_STREQ(NameStr(cls.relname), "t");
        EXPECT_EQ(cls.relnamespace, PublicNamespace);
        EXPECT_EQ(cls.relkind, 'r');
        EXPECT_EQ(cls.relnatts, 2);
        EXPECT_EQ(cls.relowner, 10u);
        // The first storage file of a new table is numbered like the table itself.
        EXPECT_EQ(cls.relfilenode, relid);
        EXPECT_EQ(cls.relpages, 0);
        EXPECT_EQ(cls.relchecks, 0);
        EXPECT_FALSE(cls.relhasoids);
        // No row in a table made just now can be older than the oldest transaction still running.
        EXPECT_EQ(cls.relfrozenxid, RecentXmin);
        // Everything below starts from the row type, so the test stops if there is none.
        ASSERT_NE(cls.reltype, InvalidOid);
        // The link runs both ways: the class row names the type, and the type row names the
        // relation.
        EXPECT_EQ(get_typ_typrelid(cls.reltype), relid);
        EXPECT_EQ(get_typtype(cls.reltype), 'c');
        /* Under the supervisor the row type has an array type, named with a leading underscore. */
        Oid arraytype = get_array_type(cls.reltype);
        ASSERT_NE(arraytype, InvalidOid);
        EXPECT_EQ(get_element_type(arraytype), cls.reltype);
        EXPECT_STREQ(format_type_be(arraytype), "t[]");
        /* The row type reads and writes records; its array type is an ordinary array. */
        EXPECT_EQ(type_column(cls.reltype, "typinput"), Datum(2290));
        EXPECT_EQ(type_column(cls.reltype, "typoutput"), Datum(2291));
        EXPECT_EQ(type_column(cls.reltype, "typreceive"), Datum(2402));
        EXPECT_EQ(type_column(cls.reltype, "typsend"), Datum(2403));
        // 750 and 751 are also the input and output functions of _int4 and the other arrays in the
        // bootstrap type table.
        EXPECT_EQ(type_column(arraytype, "typinput"), Datum(750));
        EXPECT_EQ(type_column(arraytype, "typoutput"), Datum(751));
        EXPECT_EQ(type_column(arraytype, "typreceive"), Datum(2400));
        EXPECT_EQ(type_column(arraytype, "typsend"), Datum(2401));
        EXPECT_EQ(type_column(arraytype, "typanalyze"), Datum(3816));
        EXPECT_EQ(DatumGetChar(type_column(arraytype, "typcategory")), 'A');
        EXPECT_EQ(DatumGetChar(type_column(cls.reltype, "typcategory")), 'C');
        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("_t"), ObjectIdGetDatum(PublicNamespace)),
                  arraytype);

        FormData_qx_attribute a = attribute(relid, 1);
        EXPECT_STREQ(NameStr(a.attname), "a");
        EXPECT_EQ(a.atttypid, Oid(INT4OID));
        EXPECT_EQ(a.attstattarget, -1);
        EXPECT_EQ(attribute(relid, 2).atttypid, Oid(BOOLOID));
        // The table has two columns, so number 3 must have no row; the empty name is how attribute
        // reports that.
        EXPECT_STREQ(NameStr(attribute(relid, 3).attname), "");

        /* Seven system columns but oid, which a table without OIDs lacks. */
        const char *sysnames[] = {"ctid", "oid", "xmin", "cmin", "xmax", "cmax", "tableoid"};
        // The names stand in descending column number, so -attnum - 1 is the index: -1 gives 0
        // (ctid) and -7 gives 6 (tableoid).
        for (int16 attnum = -1; attnum >= -7; attnum--) {
            FormData_qx_attribute sys = attribute(relid, attnum);
            // oid keeps its slot in the array, although it is skipped, so that the names after it
            // stay in step with their numbers.
            if (attnum == -2) {
                EXPECT_STREQ(NameStr(sys.attname), "");
                continue;
            }
            EXPECT_STREQ(NameStr(sys.attname), sysnames[-attnum - 1]);
            EXPECT_TRUE(sys.attnotnull);
            // 0 turns statistics off for the column, whereas the user column above has -1, the
            // default target.
            EXPECT_EQ(sys.attstattarget, 0);
            EXPECT_EQ(sys.attstorage, 'p');
        }
        // ctid is a tid, whose bootstrap row also gives 6 bytes at alignment 's'.
        EXPECT_EQ(attribute(relid, -1).attlen, 6);
        EXPECT_EQ(attribute(relid, -1).attalign, 's');

        /* Its storage exists and goes should the transaction abort. */
        Relation rel = relation_open(relid, AccessShareLock);
        EXPECT_TRUE(smgrexists(RelationOpenSmgr(rel), MAIN_FORKNUM));
        RelFileNode *rels;
        // false asks for the files to be deleted on abort, true for those to be deleted on commit.
        int n = smgrGetPendingDeletes(false, &rels);
        // Exactly one entry, for the table made in this transaction; rels[0] may be read only once
        // this holds.
        ASSERT_EQ(n, 1);
        EXPECT_EQ(rels[0].relNode, relid);
        relation_close(rel, AccessShareLock);
    });
}

TEST_F(HeapCatalogTest, KindsAndPersistenceShapeTheRows)
{
    in_backend([] {
        Oid withoids = create_table("withoids", {{"a", INT4OID}}, 'r', 'p', true);
        EXPECT_TRUE(class_row(withoids).relhasoids);
        EXPECT_STREQ(NameStr(attribute(withoids, -2).attname), "oid");

        Oid seq = create_table("seq", {{"last_value", INT4OID}}, 'S');
        FormData_qx_class s = class_row(seq);
        /* Sequences get a row type but no array type; nothing does outside the supervisor. */
        EXPECT_EQ(get_array_type(s.reltype), InvalidOid);
        // Cleared for this one creation and set again straight after, as in_backend sets the flag
        // once for the whole body.
        IsUnderQxmaster = false;
        Oid single = create_table("single", {{"a", INT4OID}});
        IsUnderQxmaster = true;
        // The row type itself does not depend on the flag; only the array type is left out.
        EXPECT_NE(class_row(single).reltype, InvalidOid);
        EXPECT_EQ(get_array_type(class_row(single).reltype), InvalidOid);
        // A sequence starts out with one page holding one row, whereas the ordinary table in the
        // test above starts with 0 pages.
        EXPECT_EQ(s.relpages, 1);
        EXPECT_EQ(s.reltuples, 1.0f);
        EXPECT_EQ(s.reltablespace, 0u);
        // Sequences take no part in transaction ID freezing, so no starting ID is recorded, unlike
        // the RecentXmin of a table.
        EXPECT_EQ(s.relfrozenxid, InvalidTransactionId);

        /* A view has no storage and no system columns, so a column may be called ctid. */
        Oid view = create_table("v", {{"ctid", INT4OID}}, 'v');
        EXPECT_STREQ(NameStr(attribute(view, 1).attname), "ctid");
        // -3 would be xmin; the lookup finds nothing, so the ctid column above really is the
        // user's own.
        EXPECT_STREQ(NameStr(attribute(view, -3).attname), "");
        Relation vrel = relation_open(view, AccessShareLock);
        EXPECT_FALSE(smgrexists(RelationOpenSmgr(vrel), MAIN_FORKNUM));
        relation_close(vrel, AccessShareLock);

        Oid unlogged = create_table("u", {{"a", INT4OID}}, 'r', 'u');
        Relation urel = relation_open(unlogged, AccessShareLock);
        // An unlogged table has a second file, the init fork, from which its empty state is
        // restored after a crash.
        EXPECT_TRUE(smgrexists(RelationOpenSmgr(urel), INIT_FORKNUM));
        relation_close(urel, AccessShareLock);
    });
}

TEST_F(HeapCatalogTest, NamesTakenByRelationsOrTypesAreRefused)
{
    in_backend([] {
        create_table("t", {{"a", INT4OID}});
        // Runs in a subtransaction, so the failed creation is undone and the first table t stays
        // usable.
        auto err = error_of([] { create_table("t", {{"a", INT4OID}}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42P07");
        EXPECT_EQ(err->message, "relation \"t\" already exists");

        /* An automatically made array type moves out of the way of a new relation of its name. */
        Oid oldarray = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("_t"), ObjectIdGetDatum(PublicNamespace));
        // Without the array type the rest would prove nothing: there would be no name to move out
        // of the way.
        ASSERT_NE(oldarray, InvalidOid);
        Oid relid = create_table("_t", {{"a", INT4OID}});
        // The array type is renamed, not replaced: it keeps its OID and gains an underscore, which
        // leaves "_t" to the row type of the new table.
        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("__t"), ObjectIdGetDatum(PublicNamespace)),
                  oldarray);
        EXPECT_EQ(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("_t"), ObjectIdGetDatum(PublicNamespace)),
                  class_row(relid).reltype);

        /* Any other type of the name in the same schema is in the way. */
        err = error_of([] {
            // No relation is called bool, so it is the type of that name that clashes, because the
            // relation's row type would need the same name in the same schema. Called directly,
            // since create_table is tied to the public schema.
            heap_create_with_catalog("bool", QX_CATALOG_NAMESPACE, 0, InvalidOid, InvalidOid, InvalidOid, 10,
                                     make_desc({{"a", INT4OID}}), NIL, 'r', 'p', false, false, true, 0,
                                     COMMIT_ACTION_NONE, (Datum) 0, false, true);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42710");
        EXPECT_EQ(err->message, "type \"bool\" already exists");
        EXPECT_EQ(err->hint, "A relation has an associated type of the same name, so you must use a name that "
                             "doesn't conflict with any existing type.");
    });
}

TEST_F(HeapCatalogTest, SystemSchemasRefuseNewRelationsUnlessAllowed)
{
    in_backend([] {
        TupleDesc desc = make_desc({{"a", INT4OID}});
        // Both schemas are refused, including the toast schema, which IsSystemNamespace alone does
        // not count as a system schema.
        for (Oid nsp : {Oid(QX_CATALOG_NAMESPACE), Oid(QX_TOAST_NAMESPACE)}) {
            auto err = error_of(
                [&] { heap_create("x", nsp, 0, 70200 + nsp, InvalidOid, desc, 'r', 'p', false, false, false); });
            ASSERT_TRUE(err.has_value()) << nsp;
            EXPECT_EQ(err->sqlstate_text(), "42501");
            EXPECT_EQ(err->message, std::string("permission denied to create \"") +
                                        (nsp == QX_CATALOG_NAMESPACE ? "qx_catalog" : "qx_toast") + ".x\"");
            EXPECT_EQ(err->detail, "System catalog modifications are currently disallowed.");
        }
        // The same call as the refused one except for the last argument, which allows changes to
        // system schemas.
        Relation rel = heap_create("x", QX_CATALOG_NAMESPACE, 0, 70300, InvalidOid, desc, 'r', 'p', false, false,
                                   true);
        // 'r' was passed in, but a relation fresh from heap_create still carries kind 'u';
        // heap_create alone does not enter it in the catalogs.
        EXPECT_EQ(rel->rd_rel->relkind, 'u');
        EXPECT_TRUE(smgrexists(RelationOpenSmgr(rel), MAIN_FORKNUM));
        RelationClose(rel);

        /* A given file node is storage that exists already: none is made. */
        Relation given = heap_create("y", PublicNamespace, 0, 70301, 70999, desc, 'r', 'p', false, false, false);
        // The OID (70301) and the file node (70999) differ on purpose, to show which of them names
        // the storage.
        EXPECT_EQ(given->rd_node.relNode, 70999u);
        EXPECT_FALSE(smgrexists(RelationOpenSmgr(given), MAIN_FORKNUM));
        RelationClose(given);
    });
}

TEST_F(HeapCatalogTest, ColumnChecksAtTheirLimits)
{
    in_backend([] {
        // Gives every column its own name (c0, c1 and so on) and a plain type, so the number of
        // columns is the only thing that can be refused.
        auto wide = [](int natts) {
            TupleDesc desc = CreateTemplateTupleDesc(natts, false);
            for (int i = 0; i < natts; i++)
                TupleDescInitEntry(desc, int16(i + 1), psprintf("c%d", i), INT4OID, -1, 0);
            return desc;
        };
        // The limit itself is accepted and one more is not: 1600 columns pass, 1601 raise the
        // error.
        TupleDesc exact = wide(MaxHeapAttributeNumber);
        EXPECT_FALSE(error_of([&] { CheckAttributeNamesTypes(exact, 'r', false); }).has_value());
        TupleDesc over = wide(MaxHeapAttributeNumber + 1);
        auto err = error_of([&] { CheckAttributeNamesTypes(over, 'r', false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "54011");
        EXPECT_EQ(err->message, "tables can have at most 1600 columns");

        struct Case {
            std::vector<Col> cols;
            char kind;
            bool hasoids;
            // Lets the pseudo-type anyarray through. It does not open the door to others: record
            // is refused in the last case even with this set.
            bool allow;
            const char *sqlstate; /* null: accepted */
            const char *message;
        };
        const Case cases[] = {
            {{{"ctid", INT4OID}}, 'r', false, false, "42701", "column name \"ctid\" conflicts with a system column name"},
            {{{"ctid", INT4OID}}, 'v', false, false, nullptr, nullptr},
            {{{"tableoid", INT4OID}}, 'c', false, false, nullptr, nullptr},
            {{{"oid", INT4OID}}, 'r', false, false, nullptr, nullptr},
            {{{"oid", INT4OID}}, 'r', true, false, "42701", "column name \"oid\" conflicts with a system column name"},
            {{{"a", INT4OID}, {"b", INT4OID}, {"a", BOOLOID}}, 'r', false, false, "42701",
             "column name \"a\" specified more than once"},
            {{{"a", ANYARRAYOID}}, 'r', false, false, "42P16", "column \"a\" has pseudo-type anyarray"},
            {{{"a", ANYARRAYOID}}, 'r', false, true, nullptr, nullptr},
            {{{"a", 2249 /* record */}}, 'r', false, true, "42P16", "column \"a\" has pseudo-type record"},
        };
        for (const Case &c : cases) {
            // Whether the relation has OIDs travels in the descriptor, not as an argument. That is
            // why a column called oid is accepted in one case and refused in the next.
            TupleDesc desc = make_desc(c.cols, c.hasoids);
            auto e = error_of([&] { CheckAttributeNamesTypes(desc, c.kind, c.allow); });
            // The kind is part of the trace because the same column name appears with several
            // kinds.
            SCOPED_TRACE(std::string(c.cols[0].name) + " kind " + c.kind);
            if (c.sqlstate == nullptr) {
                // The message is read only when the expectation fails, and in that case e holds an
                // error.
                EXPECT_FALSE(e.has_value()) << e->message;
            } else {
                ASSERT_TRUE(e.has_value());
                EXPECT_EQ(e->sqlstate_text(), c.sqlstate);
                EXPECT_EQ(e->message, c.message);
            }
        }

        // Started after the error cases, so it sees only the call below. A column of type unknown
        // is accepted and merely warned about.
        ReportRecorder recorder;
        CheckAttributeNamesTypes(make_desc({{"u", UNKNOWNOID}}), 'r', false);
        EXPECT_EQ(recorder.messages(WARNING), std::vector<std::string>{"column \"u\" has type \"unknown\""});
    });
}

TEST_F(HeapCatalogTest, ARowTypeCannotContainItselfThroughAnArray)
{
    in_backend([] {
        // Kind 'c' is a composite type standing on its own; it still has a class row, from which
        // its row type is read.
        Oid relid = create_table("node", {{"id", INT4OID}}, 'c');
        Oid rowtype = class_row(relid).reltype;
        Oid arraytype = get_array_type(rowtype);
        ASSERT_NE(arraytype, InvalidOid);

        // The list holds the row types that contain the column being checked. The array is
        // followed to its element type, which is in the list, so the column would close a circle.
        auto err = error_of([&] { CheckAttributeType("children", arraytype, InvalidOid, list_make1_oid(rowtype), false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42P16");
        EXPECT_EQ(err->message, "composite type node cannot be made a member of itself");

        /* Within another row type it is fine: the list holds only the containing ones. */
        EXPECT_FALSE(error_of([&] { CheckAttributeType("n", arraytype, InvalidOid, NIL, false); }).has_value());
        /* A table whose column is of a row type that (through an array) holds the table's own type. */
        Oid outer = create_table("outer_t", {{"x", INT4OID}}, 'c');
        Oid outertype = class_row(outer).reltype;
        // Here the column's own type is in the list, with no array in between, and it is refused
        // in the same way.
        err = error_of([&] { CheckAttributeType("o", outertype, InvalidOid, list_make1_oid(outertype), false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "composite type outer_t cannot be made a member of itself");
    });
}

TEST_F(HeapCatalogTest, UnnamedChecksAreNamedAfterTheirColumn)
{
    in_backend([] {
        Oid relid = create_table("t", {{"a", BOOLOID}, {"b", BOOLOID}});
        // Strong enough to change the table. Closing with NoLock below drops the reference but
        // keeps the lock until the transaction ends.
        Relation rel = relation_open(relid, AccessExclusiveLock);
        Node *a = reinterpret_cast<Node *>(column_ref(1, BOOLOID));
        Node *b = reinterpret_cast<Node *>(column_ref(2, BOOLOID));
        Node *a_and_b = reinterpret_cast<Node *>(makeBoolExpr(BOOL_AND, list_make2(a, b), -1));
        // A check on one column is named after the table and that column. The second one on a
        // would get the same name, so it takes a 1. The third uses both columns, so no single
        // column can go into its name and it becomes t_check.
        List *checks = list_make3(cooked_check(nullptr, a), cooked_check(nullptr, a), cooked_check(nullptr, a_and_b));
        // The last two arguments are whether merging is allowed and whether the constraint is
        // defined locally.
        List *stored = AddRelationNewConstraints(rel, NIL, checks, false, true);
        relation_close(rel, NoLock);
        CommandCounterIncrement();

        ASSERT_EQ(list_length(stored), 3);
        std::vector<std::string> names;
        ListItem *lc;
        foreach (lc, stored) {
            auto *tc = static_cast<TransformedConstraint *>(lfirst(lc));
            EXPECT_EQ(tc->contype, CK_CHECK);
            names.emplace_back(tc->name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"t_a_check", "t_a_check1", "t_check"}));
        // The names reported to the caller must be the ones stored, in the same order.
        EXPECT_EQ(check_names(relid), names);
        // The class row keeps its own count of CHECK constraints, which has to agree with the rows
        // just stored.
        EXPECT_EQ(class_row(relid).relchecks, 3);
    });
}

TEST_F(HeapCatalogTest, NamedChecksMayNotRepeatOrClash)
{
    in_backend([] {
        Oid relid = create_table("t", {{"a", BOOLOID}});
        Node *a = reinterpret_cast<Node *>(column_ref(1, BOOLOID));
        Relation rel = relation_open(relid, AccessExclusiveLock);
        // The clash is within the one list, so it is refused although merging is allowed: merging
        // applies only to a constraint already stored. The message differs from the one for a
        // stored constraint below.
        auto err = error_of(
            [&] { AddRelationNewConstraints(rel, NIL, list_make2(cooked_check("c", a), cooked_check("c", a)), true, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42710");
        EXPECT_EQ(err->message, "check constraint \"c\" already exists");

        AddRelationNewConstraints(rel, NIL, list_make1(cooked_check("c", a)), false, true);
        // Needed for the next call to find the stored "c"; without it the clash would go
        // unnoticed.
        CommandCounterIncrement();
        /* The same name again without merging allowed. */
        err = error_of([&] { AddRelationNewConstraints(rel, NIL, list_make1(cooked_check("c", a)), false, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42710");
        EXPECT_EQ(err->message, "constraint \"c\" for relation \"t\" already exists");

        /* Merging allowed: an equal expression merges with a NOTICE and stores nothing new. */
        ReportRecorder recorder;
        List *stored = AddRelationNewConstraints(rel, NIL, list_make1(cooked_check("c", a)), true, false);
        // An empty result tells the caller that there is no new constraint for existing rows to be
        // checked against.
        EXPECT_EQ(stored, NIL);
        EXPECT_EQ(recorder.messages(NOTICE),
                  std::vector<std::string>{"merging constraint \"c\" with inherited definition"});
        CommandCounterIncrement();
        /* Merged as inherited: one more inheritance; merged as local: local, the count kept. */
        auto flags = [&] {
            Relation conrel = CatalogRelation(ConstraintRelationId);
            HeapScanDesc scan = heap_beginscan(conrel, SnapshotNow, 0, nullptr);
            // -1 marks that no row was found, which keeps this apart from a real inheritance count
            // of 0.
            std::pair<bool, int> out{false, -1};
            HeapTuple tup;
            while ((tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
                bool isnull;
                // The table has a single constraint, so at most one row matches. Column 14 is the
                // local flag and column 15 the inheritance count.
                if (DatumGetObjectId(heap_getattr(tup, 7, conrel->rd_att, &isnull)) == relid)
                    out = {DatumGetBool(heap_getattr(tup, 14, conrel->rd_att, &isnull)),
                           DatumGetInt32(heap_getattr(tup, 15, conrel->rd_att, &isnull))};
            }
            heap_endscan(scan);
            return out;
        };
        // Stored first as local with count 0; the inherited merge raises the count to 1 and leaves
        // the local flag set.
        EXPECT_EQ(flags(), (std::pair<bool, int>{true, 1}));
        AddRelationNewConstraints(rel, NIL, list_make1(cooked_check("c", a)), true, true);
        CommandCounterIncrement();
        // A local merge sets a flag that is already set and does not touch the count, so the pair
        // stays the same.
        EXPECT_EQ(flags(), (std::pair<bool, int>{true, 1}));
        relation_close(rel, NoLock);
    });
}

TEST_F(HeapCatalogTest, ADroppedColumnKeepsItsNumberUnderAPlaceholderName)
{
    in_backend([] {
        Oid relid = create_table("t", {{"a", INT4OID}, {"b", INT4OID}, {"c", INT4OID}});
        // Lists the columns of the table that have statistics rows, read by number: column 1 is
        // the relation, column 2 the table's column.
        auto stats = [&] {
            std::vector<int> cols;
            Relation strel = CatalogRelation(StatisticRelationId);
            HeapScanDesc scan = heap_beginscan(strel, SnapshotNow, 0, nullptr);
            HeapTuple tup;
            while ((tup = heap_getnext(scan, ScanDirectionKind::Forward)) != nullptr) {
                bool isnull;
                if (DatumGetObjectId(heap_getattr(tup, 1, strel->rd_att, &isnull)) == relid)
                    cols.push_back(DatumGetInt16(heap_getattr(tup, 2, strel->rd_att, &isnull)));
            }
            heap_endscan(scan);
            return cols;
        };
        // Entered by hand, since nothing has analysed the table. Column 1 is there to show that
        // the drop does not take all of the table's statistics.
        for (int16 col : {1, 3})
            InsertCatalogRow(StatisticRelationId, {{"starelid", ObjectIdGetDatum(relid)},
                                                   {"staattnum", Int16GetDatum(col)}});
        CommandCounterIncrement();
        RemoveAttributeById(relid, 3);
        CommandCounterIncrement();
        /* Only the dropped column's statistics go. */
        EXPECT_EQ(stats(), std::vector<int>{1});
        FormData_qx_attribute att = attribute(relid, 3);
        // The number in the name keeps several dropped columns of a table apart, and the old name
        // is free for a new column.
        EXPECT_STREQ(NameStr(att.attname), "........qx.dropped.3........");
        // The row no longer refers to the type, so the type can be dropped later without leaving a
        // dangling reference.
        EXPECT_EQ(att.atttypid, InvalidOid);
        EXPECT_EQ(att.attnum, 3);
        EXPECT_TRUE(att.attisdropped);
        EXPECT_FALSE(att.attnotnull);
        EXPECT_EQ(att.attstattarget, 0);
        /* Stored rows still read: length and alignment stay. */
        EXPECT_EQ(att.attlen, 4);
        EXPECT_EQ(att.attalign, 'i');
        EXPECT_STREQ(NameStr(attribute(relid, 2).attname), "b");

        /* A system column loses its row. */
        RemoveAttributeById(relid, -3);
        CommandCounterIncrement();
        EXPECT_STREQ(NameStr(attribute(relid, -3).attname), "");

        // The table has never had a column 9, so there is no row to change and the lookup fails
        // loudly.
        auto err = error_of([&] { RemoveAttributeById(relid, 9); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for attribute 9 of relation " + std::to_string(relid));
    });
}

TEST_F(HeapCatalogTest, DefaultsAreStoredAndRemovedWithTheirColumnFlag)
{
    in_backend([] {
        Oid relid = create_table("t", {{"a", INT4OID}});
        Relation rel = relation_open(relid, AccessExclusiveLock);
        // The constant 7 as an int4: length 4 and passed by value have to match the type, or the
        // stored expression would misdescribe its value.
        Node *expr = reinterpret_cast<Node *>(makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(7), false, true));
        // Returns the OID of the new default's row, which the removal below needs.
        Oid attrdef = StoreAttrDefault(rel, 1, expr);
        relation_close(rel, NoLock);
        CommandCounterIncrement();
        // The flag repeats in the column's row that a default exists, so storing and removing one
        // must keep both in step.
        EXPECT_TRUE(attribute(relid, 1).atthasdef);

        RemoveAttrDefaultById(attrdef);
        CommandCounterIncrement();
        EXPECT_FALSE(attribute(relid, 1).atthasdef);
        // The row is gone, so a second removal by OID is an error rather than being ignored.
        auto err = error_of([&] { RemoveAttrDefaultById(attrdef); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not find tuple for attrdef " + std::to_string(attrdef));
        // The fourth argument decides whether a missing default is an error; the last call passes
        // false and returns quietly.
        err = error_of([&] { RemoveAttrDefault(relid, 1, DROP_RESTRICT, true, false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not find attrdef tuple for relation " + std::to_string(relid) + " attnum 1");
        EXPECT_FALSE(error_of([&] { RemoveAttrDefault(relid, 1, DROP_RESTRICT, false, false); }).has_value());
    });
}

TEST_F(HeapCatalogTest, DroppingRemovesTheRowsAndSchedulesEveryFileForCommit)
{
    in_backend([] {
        /* Committed, so under a name no other test of the cluster uses (the drop is rolled back). */
        Oid relid = create_table("committed", {{"a", INT4OID}});
        // After the commit the table's file is no longer on the list to delete at abort, so any
        // pending entry seen later comes from the drop.
        CommitTransactionCommand();
        // A new transaction starts bare, so the snapshot and the transaction ID that the first one
        // had are set up again here.
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
        (void) GetCurrentTransactionId();

        heap_drop_with_catalog(relid);
        CommandCounterIncrement();
        EXPECT_EQ(SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid)), nullptr);
        EXPECT_STREQ(NameStr(attribute(relid, 1).attname), "");
        EXPECT_STREQ(NameStr(attribute(relid, -1).attname), "");
        RelFileNode *rels;
        // true asks for the deletions due at commit: the file must survive until then, because a
        // rollback brings the table back.
        ASSERT_EQ(smgrGetPendingDeletes(true, &rels), 1);
        EXPECT_EQ(rels[0].relNode, relid);

        /* Still open in this session: refused. */
        Oid other = create_table("u", {{"a", INT4OID}});
        // This open reference is what makes the drop fail; it is closed only after the error has
        // been checked.
        Relation held = relation_open(other, AccessShareLock);
        auto err = error_of([&] { heap_drop_with_catalog(other); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "55006");
        EXPECT_EQ(err->message, "cannot DROP TABLE \"u\" because it is being used by active queries in this session");
        relation_close(held, AccessShareLock);
    });
}

TEST_F(HeapCatalogTest, ReferencingRelationsOutsideTheSetInAscendingOrder)
{
    in_backend([] {
        /* conrelid references confrelid. */
        const std::pair<Oid, Oid> fkeys[] = {{900, 100}, {300, 100}, {300, 200}, {200, 100}, {500, 999}, {700, 200}};
        // The relation OIDs are made up, and no such relations exist. This works because
        // heap_truncate_find_FKs goes by the constraint rows alone.
        int n = 0;
        for (const std::pair<Oid, Oid> &fk : fkeys) {
            Oid conrelid = fk.first, confrelid = fk.second;
            // n is raised here, before it is added to 80000 below, so fk0 gets row OID 80001 and
            // fk5 gets 80006.
            std::string name = "fk" + std::to_string(n++);
            InsertCatalogRow(ConstraintRelationId,
                             {{"conname", CatalogNameValue(name.c_str())},
                              {"connamespace", ObjectIdGetDatum(PublicNamespace)},
                              {"contype", CharGetDatum('f')},
                              {"conrelid", ObjectIdGetDatum(conrelid)},
                              {"confrelid", ObjectIdGetDatum(confrelid)}},
                             80000 + n);
        }
        /* A CHECK row naming 100 as its referenced relation is no foreign key. */
        InsertCatalogRow(ConstraintRelationId,
                         {{"conname", CatalogNameValue("chk")},
                          {"contype", CharGetDatum('c')},
                          {"conrelid", ObjectIdGetDatum(150)},
                          {"confrelid", ObjectIdGetDatum(100)}},
                         80100);
        CommandCounterIncrement();

        // Turns the list into a vector so that order and repeats are compared as well.
        auto oids = [](List *l) {
            std::vector<Oid> v;
            ListItem *lc;
            foreach (lc, l)
                v.push_back(lfirst_oid(lc));
            return v;
        };
        // The rows naming 100 come from 900, 300 and 200 in that order, so the ascending result
        // shows the sorting.
        EXPECT_EQ(oids(heap_truncate_find_FKs(list_make1_oid(100))), (std::vector<Oid>{200, 300, 900}));
        /* 200 is inside the set now; 300 references both but is listed once. */
        EXPECT_EQ(oids(heap_truncate_find_FKs(list_make2_oid(100, 200))), (std::vector<Oid>{300, 700, 900}));
        // No row refers to 42; the result is an empty list, not an error.
        EXPECT_EQ(oids(heap_truncate_find_FKs(list_make1_oid(42))), std::vector<Oid>{});
    });
}

TEST_F(HeapCatalogTest, ForeignKeysFromOutsideStopATruncation)
{
    in_backend([] {
        Oid a = create_table("a", {{"x", INT4OID}});
        Oid b = create_table("b", {{"x", INT4OID}});
        // Only the constraint's row is entered. No triggers are made, so the trigger flag in the
        // class rows stays false, as the first check needs.
        InsertCatalogRow(ConstraintRelationId,
                         {{"conname", CatalogNameValue("b_x_fkey")},
                          {"connamespace", ObjectIdGetDatum(PublicNamespace)},
                          {"contype", CharGetDatum('f')},
                          {"conrelid", ObjectIdGetDatum(b)},
                          {"confrelid", ObjectIdGetDatum(a)}},
                         81000);
        CommandCounterIncrement();
        Relation ra = relation_open(a, AccessExclusiveLock);
        Relation rb = relation_open(b, AccessExclusiveLock);

        /* Without triggers no foreign key can point at a: nothing to check. */
        EXPECT_FALSE(error_of([&] { heap_truncate_check_FKs(list_make1(ra), true); }).has_value());

        // Set in the cached row of the open relation only, not in the catalog. It makes the
        // function go on to search for foreign keys.
        ra->rd_rel->relhastriggers = true;
        // true means the truncation comes from ON COMMIT, which selects this wording; false, as
        // below, is for a TRUNCATE command.
        auto err = error_of([&] { heap_truncate_check_FKs(list_make1(ra), true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        EXPECT_EQ(err->message, "unsupported ON COMMIT and foreign key combination");
        EXPECT_EQ(err->detail, "Table \"b\" references \"a\", but they do not have the same ON COMMIT setting.");

        err = error_of([&] { heap_truncate_check_FKs(list_make1(ra), false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        EXPECT_EQ(err->message, "cannot truncate a table referenced in a foreign key constraint");
        EXPECT_EQ(err->detail, "Table \"b\" references \"a\".");
        EXPECT_EQ(err->hint, "Truncate table \"b\" at the same time, or use TRUNCATE ... CASCADE.");

        /* Both in the set: the reference stays inside it. */
        rb->rd_rel->relhastriggers = true;
        EXPECT_FALSE(error_of([&] { heap_truncate_check_FKs(list_make2(ra, rb), false); }).has_value());
        // The cached rows can outlive the close, so the flags are put back to what the catalog
        // says.
        ra->rd_rel->relhastriggers = false;
        rb->rd_rel->relhastriggers = false;
        relation_close(rb, NoLock);
        relation_close(ra, NoLock);
    });
}

TEST_F(HeapCatalogTest, TruncationInPlaceEmptiesTheTable)
{
    in_backend([] {
        Oid relid = create_table("t", {{"x", INT4OID}});
        Relation rel = relation_open(relid, RowExclusiveLock);
        // The table has one column, so the addresses of v and n serve as arrays of one value and
        // one null flag.
        Datum v = Int32GetDatum(1);
        bool n = false;
        for (int i = 0; i < 500; i++)
            simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &v, &n));
        // Shows that the inserts filled more than one page, so the 0 at the end is a real change.
        EXPECT_GT(RelationGetNumberOfBlocks(rel), 1u);
        // The lock stays while the reference goes; heap_truncate takes the OID and opens the table
        // itself.
        relation_close(rel, NoLock);
        heap_truncate(list_make1_oid(relid));
        rel = relation_open(relid, AccessShareLock);
        EXPECT_EQ(RelationGetNumberOfBlocks(rel), 0u);
        relation_close(rel, AccessShareLock);
    });
}

TEST_F(HeapCatalogTest, NewFileNodesSkipNamesTakenOnDisk)
{
    in_backend([] {
        // The call uses up a number, so the one the counter gives next is one higher.
        Oid next = GetNewObjectId() + 1;
        /* The next two numbers are taken by files of the database's default tablespace. */
        for (Oid taken : {next, next + 1}) {
            // An empty file is enough, because a number counts as taken when a file of that name
            // exists.
            int fd = open(relpathperm(RelFileNode{DEFAULTTABLESPACE_OID, MyDatabaseId, taken}, MAIN_FORKNUM),
                          O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        // If the counter last gave N, then N + 1 and N + 2 are taken on disk and N + 3 is
        // returned.
        EXPECT_EQ(GetNewRelFileNode(InvalidOid, nullptr, 'p'), next + 2);

        /* Shared relations lie in global/, with no database. */
        Oid gnext = GetNewObjectId() + 1;
        int fd = open(relpathperm(RelFileNode{GLOBALTABLESPACE_OID, 0, gnext}, MAIN_FORKNUM), O_CREAT | O_WRONLY,
                      0600);
        ASSERT_GE(fd, 0);
        close(fd);
        // Persistence 'u' (unlogged) has no backend in its file name, so it clashes with the file
        // just made and moves on by one.
        EXPECT_EQ(GetNewRelFileNode(GLOBALTABLESPACE_OID, nullptr, 'u'), gnext + 1);

        /* A temporary relation's name carries the backend: a permanent file of that number is no clash. */
        Oid tnext = GetNewObjectId() + 1;
        fd = open(relpathperm(RelFileNode{DEFAULTTABLESPACE_OID, MyDatabaseId, tnext}, MAIN_FORKNUM),
                  O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        // The number is handed out although the file exists: a temporary file would be called t,
        // backend number, underscore, tnext.
        EXPECT_EQ(GetNewRelFileNode(InvalidOid, nullptr, 't'), tnext);

        auto err = error_of([] { GetNewRelFileNode(InvalidOid, nullptr, 'x'); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "invalid relpersistence: x");

        /* Bootstrap hands out the counter's next value without looking for an index. */
        SetProcessingMode(BootstrapProcessing);
        Oid bnext = GetNewObjectId() + 1;
        Relation pg_type = relation_open(TypeRelationId, AccessShareLock);
        // Equal to the counter's next value, which shows that nothing was skipped or looked up on
        // the way.
        EXPECT_EQ(GetNewOid(pg_type), bnext);
        relation_close(pg_type, AccessShareLock);
        // The mode is global and in_backend does not restore it, so it has to be set back before
        // the body ends.
        SetProcessingMode(NormalProcessing);
    });
}

} // namespace
