// index_create over the catalog fixture: the rows of a new index (qx_class,
// qx_attribute, qx_index), its dependencies, the constraint of a primary
// key or unique constraint, and the refusals of index creation and of the
// primary-key check. The builds themselves are skipped here: the index's
// descriptor is what the build tests cover.

#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "executor/expr_builders.h"
#include "optimizer/clauses.h"
#include "utils/varlena.h"
#include "miscadmin.h"
#include "heap/heap_table.h"
#include "nodes/execnodes.h"
#include "support/template1_checks.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace exprb;

constexpr Oid OP_INT4NE = 8011;  // int4 <>

// The OID given to schema s when make_table inserts its row; the new relations are created under
// it.
constexpr Oid kSchema = 9200;
constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;

// A table s.t (a int4, b int4) with its catalog rows; returns it opened with ShareLock.
Relation make_table()
{
    // Storage of new relations goes to database 1 in the default tablespace.
    MyDatabaseTableSpace = 1663;
    SetDatabasePath("base/1");
    // The paths are relative to the working directory. The results are ignored, so a directory
    // that already exists does no harm.
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    InsertCatalogRow(NamespaceRelationId, {{"nspname", CatalogNameValue("s")}}, kSchema);
    // Makes the schema's row visible to the commands that follow in this transaction.
    CommandCounterIncrement();
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", INT4OID, -1, 0);
    // Has to be set before the table is created, so that the stored column a is already not null.
    // Column b stays nullable.
    desc->attrs[0]->attnotnull = true;
    Oid relid = heap_create_with_catalog("t", kSchema, 0, 0, 0, 0, 10, desc, NIL, 'r', 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, Datum(0), false, false);
    CommandCounterIncrement();
    // Callers close the table with NoLock, which drops the reference but keeps this ShareLock
    // until the transaction ends.
    return heap_open(relid, ShareLock);
}

// What a test varies about an index; the rest is fixed in create. Tests fill it by position, so
// the order of the fields matters: {"t_pkey", {1}, {"a"}, true, true, true} is unique, primary and
// a constraint. Names are kept apart from keys so that their counts can differ, as one refusal
// needs.
struct IndexSpec {
    const char *name;
    std::vector<int16> keys;
    std::vector<const char *> colnames;
    bool unique = false, primary = false, constraint = false, concurrent = false;
    Oid tablespace = InvalidOid;
};

// Turns a spec into an index_create call without building the index, and returns the new OID.
// Callers advance the command counter before they look up the rows it wrote. Refusals come out as
// errors, so tests that expect one wrap the call in in_subxact.
Oid create(Relation heap, const IndexSpec &spec, bool allow_system = false)
{
    IndexInfo *info = key_info(spec.keys, spec.unique);
    List *names = NIL;
    for (const char *n : spec.colnames)
        names = lappend(names, pstrdup(n));
    // One entry more than there are keys, so that data() points at real storage even for the spec
    // without columns. Keys {2, 1} give three entries, of which the index uses two.
    std::vector<Oid> coll(spec.keys.size() + 1, InvalidOid), opclass(spec.keys.size() + 1, kInt4Ops);
    std::vector<int16> options(spec.keys.size() + 1, 0);
    // The two InvalidOid arguments leave the index's OID and storage number to index_create. After
    // the primary and constraint flags, the two false values stand for deferrable and initially
    // deferred, and the true before the concurrent flag skips the build.
    return index_create(heap, spec.name, InvalidOid, InvalidOid, info, names, kBtree, spec.tablespace, coll.data(),
                        opclass.data(), options.data(), Datum(0), spec.primary, spec.constraint, false, false,
                        allow_system, true, spec.concurrent);
}

// The dependency rows of (qx_class, objid) as (refclassid, refobjid, refobjsubid, deptype).
std::vector<std::tuple<Oid, Oid, int32, char>> dependencies_of(Oid objid)
{
    // Filled by a plain scan, so the order is that of the rows in the table. Tests compare whole
    // lists and so also check the order in which the dependencies were recorded.
    std::vector<std::tuple<Oid, Oid, int32, char>> result;
    Relation dep = CatalogRelation(DependRelationId);
    // SnapshotNow sees this transaction's rows only from earlier commands, hence the
    // CommandCounterIncrement in the tests before they call this.
    HeapScanDesc scan = heap_beginscan(dep, SnapshotNow, 0, nullptr);
    while (HeapTuple t = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        // Columns are read by number: 1 and 2 identify the dependent object, 4 to 6 the object it
        // depends on, and 7 the kind of dependency. isnull is not looked at.
        auto col = [&](int n) { return heap_getattr(t, n, RelationGetDescr(dep), &isnull); };
        if (DatumGetObjectId(col(1)) != RelationRelationId || DatumGetObjectId(col(2)) != objid)
            continue;
        result.emplace_back(DatumGetObjectId(col(4)), DatumGetObjectId(col(5)), DatumGetInt32(col(6)),
                            DatumGetChar(col(7)));
    }
    heap_endscan(scan);
    return result;
}

// Runs fn in a subtransaction, rolled back when fn fails (releasing what it held); the error or nothing.
std::optional<CaughtError> in_subxact(const std::function<void()> &fn)
{
    // Must open before fn runs: locks and references that fn takes then belong to the
    // subtransaction, and rolling it back gives them up, leaving the outer transaction and the
    // open table usable for the next case.
    BeginInternalSubTransaction(nullptr);
    auto err = catch_error(fn);
    if (err)
        RollbackAndReleaseCurrentSubTransaction();
    else
        ReleaseCurrentSubTransaction();
    return err;
}

// Each test gets a new db_, so each may create schema s and table t again under the same names and
// OID.
class IndexCreate : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(IndexCreate, TheNewIndexsRowsDescribeItsColumnsAndDependOnThem)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        // The columns are in reverse table order on purpose: index column 1 is table column 2, so
        // a mix-up of position and attribute number shows in the checks below.
        Oid idx = create(heap, {"t_b_a", {2, 1}, {"b", "a"}, true});
        CommandCounterIncrement();

        HeapTuple cls = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(cls, nullptr);
        auto *c = catalog_form<FormData_qx_class>(cls);
        EXPECT_STREQ(NameStr(c->relname), "t_b_a");
        EXPECT_EQ(c->relkind, 'i');
        EXPECT_EQ(c->relam, kBtree);
        EXPECT_EQ(c->relnamespace, kSchema);
        EXPECT_EQ(c->relowner, 10u);
        EXPECT_EQ(c->relnatts, 2);
        EXPECT_FALSE(c->relhasoids);
        ReleaseSysCache(cls);

        // Indexed by index position, not table column: attnum 1 expects "b" and attnum 2 expects
        // "a".
        const char *names[] = {"b", "a"};
        for (int16 attnum : {int16(1), int16(2)}) {
            HeapTuple att = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(idx), Int16GetDatum(attnum));
            ASSERT_NE(att, nullptr) << attnum;
            auto *a = catalog_form<FormData_qx_attribute>(att);
            EXPECT_STREQ(NameStr(a->attname), names[attnum - 1]);
            EXPECT_EQ(a->atttypid, INT4OID);
            // Not null in the table, but an index column never is.
            EXPECT_FALSE(a->attnotnull);
            EXPECT_EQ(a->attstattarget, -1);
            ReleaseSysCache(att);
        }

        HeapTuple ind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(ind, nullptr);
        auto *i = catalog_form<FormData_qx_index>(ind);
        EXPECT_EQ(i->indrelid, RelationGetRelid(heap));
        EXPECT_EQ(i->indnatts, 2);
        EXPECT_TRUE(i->indisunique);
        EXPECT_FALSE(i->indisprimary);
        EXPECT_FALSE(i->indisexclusion);
        // Follows from create passing false for deferrable.
        EXPECT_TRUE(i->indimmediate);
        EXPECT_TRUE(i->indisvalid);
        EXPECT_TRUE(i->indisready);
        EXPECT_FALSE(i->indcheckxmin);
        // indkey holds table column numbers in index order, so it reads 2, 1.
        EXPECT_EQ(i->indkey.values[0], 2);
        EXPECT_EQ(i->indkey.values[1], 1);
        // Columns 16 and 17 hold the expressions and the predicate; an index on plain columns
        // without a WHERE clause leaves both null.
        EXPECT_TRUE(heap_attisnull(ind, 16));
        EXPECT_TRUE(heap_attisnull(ind, 17));
        ReleaseSysCache(ind);

        EXPECT_EQ(IndexGetRelation(idx, false), RelationGetRelid(heap));
        // With true as second argument an unknown index gives InvalidOid instead of an error.
        // ADroppedIndexLeavesNoRowsBehind covers both forms.
        EXPECT_EQ(IndexGetRelation(idx + 1000, true), InvalidOid);

        // Each key column, in order, then each operator class.
        using D = std::tuple<Oid, Oid, int32, char>;
        // 'a' is an automatic dependency, so the index goes away with its column; 'n' is a normal
        // one. The third field is the table column, 2 before 1. The operator class appears twice
        // because it is recorded per column, without merging equal rows.
        std::vector<D> want = {{RelationRelationId, RelationGetRelid(heap), 2, 'a'},
                               {RelationRelationId, RelationGetRelid(heap), 1, 'a'},
                               {OperatorClassRelationId, kInt4Ops, 0, 'n'},
                               {OperatorClassRelationId, kInt4Ops, 0, 'n'}};
        EXPECT_EQ(dependencies_of(idx), want);

        // A skipped build still marks the table indexed.
        HeapTuple tcls = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(heap)));
        EXPECT_TRUE(catalog_form<FormData_qx_class>(tcls)->relhasindex);
        EXPECT_FALSE(catalog_form<FormData_qx_class>(tcls)->relhaspkey);
        ReleaseSysCache(tcls);
        heap_close(heap, NoLock);
    });
}

TEST_F(IndexCreate, APrimaryKeysIndexImplementsAConstraintOfItsName)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        IndexInfo *info = key_info({1}, true);
        // Accepted while the table has no primary key. The same info is refused further down, once
        // t_pkey exists.
        index_check_primary_key(heap, info, false);
        Oid idx = create(heap, {"t_pkey", {1}, {"a"}, true, true, true});
        CommandCounterIncrement();

        HeapTuple ind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(ind, nullptr);
        EXPECT_TRUE(catalog_form<FormData_qx_index>(ind)->indisprimary);
        ReleaseSysCache(ind);

        Relation con = CatalogRelation(ConstraintRelationId);
        HeapScanDesc scan = heap_beginscan(con, SnapshotNow, 0, nullptr);
        // Counts all matching rows instead of stopping at the first, so a constraint recorded
        // twice would be noticed.
        int found = 0;
        Oid conoid = InvalidOid;
        while (HeapTuple t = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            if (DatumGetObjectId(heap_getattr(t, 9 /* conindid */, RelationGetDescr(con), &isnull)) != idx)
                continue;
            found++;
            // The constraint's OID is assigned when the row is made, so it is picked up here for
            // the expected dependencies.
            conoid = HeapTupleGetOid(t);
            EXPECT_STREQ(NameStr(*DatumGetName(heap_getattr(t, 1, RelationGetDescr(con), &isnull))), "t_pkey");
            EXPECT_EQ(DatumGetChar(heap_getattr(t, 3, RelationGetDescr(con), &isnull)), 'p');
            EXPECT_EQ(DatumGetObjectId(heap_getattr(t, 7, RelationGetDescr(con), &isnull)), RelationGetRelid(heap));
        }
        heap_endscan(scan);
        // Has to stop the test on failure, since conoid is meaningful only if a row was found.
        ASSERT_EQ(found, 1);
        // The index belongs to the constraint; no dependency on the column of its own.
        using D = std::tuple<Oid, Oid, int32, char>;
        // 'i' is an internal dependency: the index is part of the constraint and is dropped
        // through it. The column is then reached by way of the constraint.
        std::vector<D> want = {{ConstraintRelationId, conoid, 0, 'i'}, {OperatorClassRelationId, kInt4Ops, 0, 'n'}};
        EXPECT_EQ(dependencies_of(idx), want);

        HeapTuple tcls = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(heap)));
        EXPECT_TRUE(catalog_form<FormData_qx_class>(tcls)->relhaspkey);
        ReleaseSysCache(tcls);

        // A second primary key through ALTER TABLE.
        auto err = in_subxact([&] { index_check_primary_key(heap, info, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "multiple primary keys for table \"t\" are not allowed");
        EXPECT_EQ(err->sqlstate_text(), "42P16");
        heap_close(heap, NoLock);
    });
}

TEST_F(IndexCreate, AConcurrentBuildsIndexStartsNeitherValidNorReady)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        IndexSpec spec{"t_b", {2}, {"b"}};
        // Set by name, because concurrent comes after three flags that keep their defaults here.
        spec.concurrent = true;
        Oid idx = create(heap, spec);
        CommandCounterIncrement();
        HeapTuple ind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(ind, nullptr);
        // Not valid keeps queries from using the index, and not ready keeps inserts from
        // maintaining it, until later steps of a concurrent build turn the flags on.
        EXPECT_FALSE(catalog_form<FormData_qx_index>(ind)->indisvalid);
        EXPECT_FALSE(catalog_form<FormData_qx_index>(ind)->indisready);
        ReleaseSysCache(ind);
        heap_close(heap, NoLock);
    });
}

TEST_F(IndexCreate, AnExistingUniqueIndexBecomesThePrimaryKey)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        Oid idx = create(heap, {"t_a_key", {1}, {"a"}, true});
        CommandCounterIncrement();
        // The first two flags leave the constraint not deferrable. The three true values then mark
        // the table as having a primary key, update the qx_index row and remove the index's old
        // column dependency. The checks below take these effects one by one.
        index_constraint_create(heap, idx, key_info({1}, true), "t_a_pkey", 'p', false, false, true, true, true,
                                false);
        CommandCounterIncrement();

        HeapTuple ind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(ind, nullptr);
        EXPECT_TRUE(catalog_form<FormData_qx_index>(ind)->indisprimary);
        EXPECT_TRUE(catalog_form<FormData_qx_index>(ind)->indimmediate);
        ReleaseSysCache(ind);
        HeapTuple tcls = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(heap)));
        EXPECT_TRUE(catalog_form<FormData_qx_class>(tcls)->relhaspkey);
        ReleaseSysCache(tcls);
        // Marked primary without updating qx_index: the table's flag only.
        Oid other = create(heap, {"t_b_key", {2}, {"b"}, true});
        CommandCounterIncrement();
        // Only the first of those three flags is true here, so the qx_index row must keep
        // indisprimary false although the constraint is of kind 'p'.
        index_constraint_create(heap, other, key_info({2}, true), "t_b_pkey", 'p', false, false, true, false, false,
                                false);
        CommandCounterIncrement();
        HeapTuple otherind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(other));
        ASSERT_NE(otherind, nullptr);
        EXPECT_FALSE(catalog_form<FormData_qx_index>(otherind)->indisprimary);
        ReleaseSysCache(otherind);

        // The column dependency gave way to the constraint's.
        auto deps = dependencies_of(idx);
        // The index began with two rows, column a and the operator class. The column's row was
        // removed and the constraint's added, so there are two again, with the operator class
        // first because it is the older row.
        ASSERT_EQ(deps.size(), 2u);
        EXPECT_EQ(std::get<0>(deps[0]), OperatorClassRelationId);
        EXPECT_EQ(std::get<0>(deps[1]), ConstraintRelationId);
        EXPECT_EQ(std::get<3>(deps[1]), 'i');
        heap_close(heap, NoLock);
    });
}

TEST_F(IndexCreate, ADroppedIndexLeavesNoRowsBehind)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        Oid idx = create(heap, {"t_a", {1}, {"a"}});
        CommandCounterIncrement();

        // Still open here: refused.
        Relation open_index = index_open(idx, AccessShareLock);
        // The reference held by open_index is what blocks the drop. The subtransaction undoes the
        // failed attempt, so the index is still whole for the second one.
        auto err = in_subxact([&] { index_drop(idx, false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot DROP INDEX \"t_a\" because it is being used by active queries in this session");
        EXPECT_EQ(err->sqlstate_text(), "55006");
        // Must come before the next index_drop, which would otherwise be refused in the same way.
        index_close(open_index, AccessShareLock);

        index_drop(idx, false);
        // Makes the deletions visible, so that the lookups below miss.
        CommandCounterIncrement();
        EXPECT_EQ(SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx)), nullptr);
        EXPECT_EQ(SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(idx)), nullptr);
        EXPECT_EQ(SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(idx), Int16GetDatum(1)), nullptr);
        EXPECT_EQ(IndexGetRelation(idx, true), InvalidOid);
        // The same lookup with false must raise an error that names the index.
        err = in_subxact([&] { IndexGetRelation(idx, false); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for index " + std::to_string(idx));
        heap_close(heap, NoLock);
    });
}

TEST_F(IndexCreate, APartialIndexStoresItsPredicateAsOneExpression)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        // WHERE a <> 3 AND b <> 4, kept as the list of its conditions.
        List *pred = list_make2(op(OP_INT4NE, F_INT4NE, BOOLOID, (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), i4(3)),
                                op(OP_INT4NE, F_INT4NE, BOOLOID, (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0), i4(4)));
        // Calls key_info and index_create directly, since IndexSpec has no place for a predicate.
        IndexInfo *info = key_info({1}, false, NIL, pred);
        Oid coll[1] = {InvalidOid}, opclass[1] = {kInt4Ops};
        int16 options[1] = {0};
        Oid idx = index_create(heap, "t_a_part", InvalidOid, InvalidOid, info, list_make1(pstrdup("a")), kBtree,
                               InvalidOid, coll, opclass, options, Datum(0), false, false, false, false, false, true,
                               false);
        CommandCounterIncrement();
        HeapTuple ind = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
        ASSERT_NE(ind, nullptr);
        // The key is the plain column a, so only the predicate's column is filled.
        EXPECT_TRUE(heap_attisnull(ind, 16));
        bool isnull;
        Datum d = SysCacheGetAttr(INDEX_BY_INDEX_OID, ind, 17, &isnull);
        ASSERT_FALSE(isnull);
        // The Datum may point into the cached tuple, so it is parsed before ReleaseSysCache.
        void *stored = stringToNode(text_to_cstring(DatumGetTextPP(d)));
        // The two conditions in pred are joined into a single AND node before comparing, because
        // that is the form the catalog stores; comparing with the bare list would fail.
        EXPECT_TRUE(equal(stored, make_ands_explicit(pred)));
        ReleaseSysCache(ind);
        heap_close(heap, NoLock);
    });
}

// One spec that index_create must refuse, with the exact message and SQLSTATE expected; what
// labels the case in a failure report.
struct Refusal {
    const char *what;
    IndexSpec spec;
    const char *message;
    const char *sqlstate;
};

TEST_F(IndexCreate, RefusedIndexes)
{
    check_in_template1(db_, [] {
        Relation heap = make_table();
        // Occupies the name t_a for the "name taken" case.
        create(heap, {"t_a", {1}, {"a"}});
        CommandCounterIncrement();
        // Apart from the fault under test, the specs are kept plain. Column 3 lies past the
        // table's two columns; keys {1, 2} come with one name; key 0 asks for an expression while
        // create passes none.
        const Refusal cases[] = {
            {"no columns", {"t_none", {}, {}}, "must index at least one column", "XX000"},
            {"name taken", {"t_a", {2}, {"b"}}, "relation \"t_a\" already exists", "42P07"},
            {"column past the table's", {"t_c", {3}, {"c"}}, "invalid column number 3", "XX000"},
            {"fewer names than columns", {"t_ab", {1, 2}, {"a"}}, "too few entries in colnames list", "XX000"},
            {"expression column without expression", {"t_e", {0}, {"e"}}, "too few entries in indexprs list",
             "XX000"},
            {"constraint neither primary nor unique", {"t_x", {1}, {"a"}, false, false, true},
             "constraint must be PRIMARY, UNIQUE or EXCLUDE", "XX000"},
        };
        for (const Refusal &c : cases) {
            SCOPED_TRACE(c.what);
            // Each case runs in its own subtransaction, so one refusal leaves neither partial rows
            // nor a failed transaction to the next.
            auto err = in_subxact([&] { create(heap, c.spec); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, c.message);
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
        }

        // A system catalog takes indexes only with system table changes allowed, once running normally.
        SetProcessingMode(NormalProcessing);
        Relation qx_class = heap_open(RelationRelationId, ShareLock);
        // Leaves allow_system at its default of false, which together with normal mode triggers
        // the refusal.
        auto err = in_subxact([&] { create(qx_class, {"qx_class_extra", {1}, {"relname"}}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "user-defined indexes on system catalog tables are not supported");
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        heap_close(qx_class, NoLock);

        // A shared table's index: only while bootstrapping, and only in the global tablespace.
        heap->rd_rel->relisshared = true;
        err = in_subxact([&] { create(heap, {"t_shared", {1}, {"a"}}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "shared indexes cannot be created after mkcluster");
        EXPECT_EQ(err->sqlstate_text(), "55000");
        SetProcessingMode(BootstrapProcessing);
        // Bootstrap mode passes the check that failed just above, so the tablespace rule is
        // reached; the spec names no tablespace, which is not the global one.
        err = in_subxact([&] { create(heap, {"t_shared", {1}, {"a"}}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "shared relations must be placed in qx_global tablespace");
        IndexSpec global{"t_shared", {1}, {"a"}};
        // 1664 is the OID of qx_global.
        global.tablespace = 1664;
        err = in_subxact([&] { create(heap, global); });
        // Accepts success as well as a different error: the only claim is that the tablespace rule
        // no longer objects.
        EXPECT_FALSE(err.has_value() && err->message == "shared relations must be placed in qx_global tablespace");
        SetProcessingMode(NormalProcessing);
        // The flag was changed only in the open descriptor. It is put back so that the primary-key
        // check below sees an ordinary table again.
        heap->rd_rel->relisshared = false;

        // Primary keys: an expression is refused.
        err = in_subxact([&] { index_check_primary_key(heap, key_info({0}), false); });
        // Key number 0 stands for an expression, which is enough for the refusal; key_info was
        // given no expression tree.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "primary keys cannot be expressions");
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        heap_close(heap, NoLock);
    });
}

} // namespace
