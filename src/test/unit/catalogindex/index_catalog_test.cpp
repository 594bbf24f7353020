// Index code that reads or writes the catalogs: the IndexInfo built from an
// index's qx_index row (expressions and predicate read back from their node
// text), and index_build through the B-tree, which fills the index and
// leaves both relations' statistics in qx_class.

#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "executor/expr_builders.h"
#include "heap/heap_table.h"
#include "nbtbuild/btree_build_index.h"
#include "nodes/execnodes.h"
#include "support/template1_checks.h"
#include "support/report_recorder.h"
#include "utils/int.h"
#include "utils/oid.h"
#include "utils/rel.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace exprb;

constexpr Oid OP_INT4NE = 8011;  // int4 <>
constexpr Oid OP_INT4MUL = 8018; // int4 *

// Makes a new Var per call, so the multiplication and the two comparisons below do not share a
// node.
Expr *column_a() { return (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0); }

// Gives a relation that so far has only a descriptor the qx_class row that index_build updates;
// without one the build ends in the error that StatisticsOfAMissingRelationAreAnInternalError
// expects. The statistics columns are not set here, so the figures read back later are what
// index_build wrote.
void insert_class_row(Oid oid, const char *name, char relkind)
{
    InsertCatalogRow(RelationRelationId,
                                    {{"relname", CatalogNameValue(name)},
                                     {"relnamespace", ObjectIdGetDatum(2200)},
                                     {"relkind", CharGetDatum(relkind)},
                                     {"relpersistence", CharGetDatum('p')},
                                     {"relnatts", Int16GetDatum(2)}},
                                    oid);
}

// googletest constructs a new fixture for each test, so every test starts with its own db_ and may
// insert rows under fixed OIDs without meeting those of another test.
class IndexCatalog : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(IndexCatalog, BuildIndexInfoReadsTheStoredExpressionsAndPredicate)
{
    check_in_template1(db_, [] {
        HeapTestTable heap(16700);
        // Both keys start as column 1; the first is then overwritten with 0, the key number that
        // marks an expression column.
        IndexTestRelation index(16701, heap.rel(), {1, 1}, btree_am_row());
        // (a * 2, a) WHERE a <> 3 AND a <> 5, unique.
        index.row()->indkey.values[0] = 0;
        // Set on the descriptor's own row only: the qx_index tuple formed below does not list
        // indisunique, so the ii_Unique check rests on this line.
        index.row()->indisunique = true;
        List *exprs = list_make1(op(OP_INT4MUL, F_INT4MUL, INT4OID, column_a(), i4(2)));
        Expr *pred = and_(op(OP_INT4NE, F_INT4NE, BOOLOID, column_a(), i4(3)),
                          op(OP_INT4NE, F_INT4NE, BOOLOID, column_a(), i4(5)));
        // Must agree with the descriptor's keys: 0 for a * 2, then 1 for the plain column a.
        int16 keys[2] = {0, 1};
        Oid none[2] = {0, 0};
        // The expression list and the predicate are stored as the text of their node trees, so
        // BuildIndexInfo has to parse them back instead of being handed the pointers built above.
        HeapTuple row = FormCatalogTuple(IndexRelationId,
                         {{"indexrelid", ObjectIdGetDatum(16701)},
                          {"indrelid", ObjectIdGetDatum(16700)},
                          {"indnatts", Int16GetDatum(2)},
                          {"indkey", PointerGetDatum(buildint2vector(keys, 2))},
                          {"indcollation", PointerGetDatum(buildoidvector(none, 2))},
                          {"indclass", PointerGetDatum(buildoidvector(none, 2))},
                          {"indoption", PointerGetDatum(buildint2vector(nullptr, 2))},
                          {"indexprs", PointerGetDatum(cstring_to_text(nodeToString(exprs)))},
                          {"indpred", PointerGetDatum(cstring_to_text(nodeToString(pred)))}});
        InsertCatalogTuple(IndexRelationId, row);
        CommandCounterIncrement();
        // The descriptor carries a copy of its qx_index row, as the relation cache gives it one.
        index.rel()->rd_indextuple = heap_copytuple(row);

        IndexInfo *info = BuildIndexInfo(index.rel());
        EXPECT_EQ(info->ii_NumIndexAttrs, 2);
        EXPECT_EQ(info->ii_KeyAttrNumbers[0], 0);
        EXPECT_EQ(info->ii_KeyAttrNumbers[1], 1);
        // equal compares the trees by structure, which is what a round trip through text can
        // preserve; the pointers differ.
        EXPECT_TRUE(equal(info->ii_Expressions, exprs));
        // The stored AND comes back as the list of its conditions.
        ASSERT_EQ(list_length(info->ii_Predicate), 2);
        // and_ made pred a BoolExpr, so its args are the two conditions a <> 3 and a <> 5, in the
        // order in which they were written.
        EXPECT_TRUE(equal(info->ii_Predicate, ((BoolExpr *) pred)->args));
        EXPECT_TRUE(info->ii_Unique);
        EXPECT_TRUE(info->ii_ReadyForInserts);
        EXPECT_FALSE(info->ii_Concurrent);
        EXPECT_FALSE(info->ii_BrokenHotChain);
    });
}

// In bootstrap mode too, where the statistics are written through a plain scan of qx_class.
class IndexBuildStatistics : public IndexCatalog, public ::testing::WithParamInterface<bool> {};

// Runs once per processing mode. Rows go in with scrambled keys, index_build sorts them into the
// tree, and then the tree and both qx_class rows are checked against the heap.
TEST_P(IndexBuildStatistics, IndexBuildFillsTheIndexAndRecordsBothRelationsStatistics)
{
    bool bootstrap = GetParam();
    check_in_template1(db_, [bootstrap] {
        BuildTestIndex idx(16710);
        Relation heap = idx.heap().rel();
        constexpr int kRows = 500;
        // 7919 shares no factor with 500, so i * 7919 % 500 takes each value from 0 to 499 exactly
        // once, out of order: 0, 419, 338 and so on. The build therefore has real sorting to do,
        // and the result is still known.
        for (int i = 0; i < kRows; i++)
            simple_heap_insert(heap, idx.heap().row((i * 7919) % kRows, 40));
        // Both rows must be in place, and made visible by the command counter, before index_build
        // looks for them.
        insert_class_row(RelationGetRelid(heap), "t", 'r');
        insert_class_row(RelationGetRelid(idx.rel()), "b_idx", 'i');
        CommandCounterIncrement();

        IndexInfo *info = key_info({1});
        if (bootstrap)
            SetProcessingMode(BootstrapProcessing);
        // The first flag declares a primary key, which is why relhaspkey is expected on the table
        // below. Bootstrap mode covers this call alone: normal mode is back before the syscache
        // lookups.
        index_build(heap, idx.rel(), info, true, false);
        SetProcessingMode(NormalProcessing);
        CommandCounterIncrement();

        TreeShape shape = check_tree(idx.rel());
        ASSERT_EQ(shape.entries.size(), size_t(kRows));
        // The keys are a permutation of 0 to 499, so in a correctly ordered tree the entry at
        // position i holds key i; a lost, doubled or misplaced row breaks the match.
        for (int i = 0; i < kRows; i++)
            ASSERT_EQ(*shape.entries[size_t(i)].key, i);

        HeapTuple t = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(heap)));
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(catalog_form<FormData_qx_class>(t)->relhasindex);
        EXPECT_TRUE(catalog_form<FormData_qx_class>(t)->relhaspkey);
        EXPECT_EQ(catalog_form<FormData_qx_class>(t)->reltuples, float4(kRows));
        EXPECT_EQ(catalog_form<FormData_qx_class>(t)->relpages, int32(RelationGetNumberOfBlocks(heap)));
        // Shows that the rows really spread over several pages, so the page count above is more
        // than a trivial 0 or 1.
        EXPECT_GT(catalog_form<FormData_qx_class>(t)->relpages, 1);
        ReleaseSysCache(t);

        HeapTuple i = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(idx.rel())));
        ASSERT_NE(i, nullptr);
        // Row and page counts are recorded for the index too, but the two flags describe a table
        // that has indexes and stay false here.
        EXPECT_FALSE(catalog_form<FormData_qx_class>(i)->relhasindex);
        EXPECT_FALSE(catalog_form<FormData_qx_class>(i)->relhaspkey);
        EXPECT_EQ(catalog_form<FormData_qx_class>(i)->reltuples, float4(kRows));
        EXPECT_EQ(catalog_form<FormData_qx_class>(i)->relpages, int32(RelationGetNumberOfBlocks(idx.rel())));
        EXPECT_EQ(catalog_form<FormData_qx_class>(i)->relallvisible, 0);
        ReleaseSysCache(i);
    });
}

// Plays the last pass of a concurrent build: the index starts with half of the rows, and
// validate_index must compare it with the heap and add the other half without doubling what is
// there.
TEST_F(IndexCatalog, ValidationInsertsExactlyTheRowsTheIndexLacks)
{
    check_in_template1(db_, [] {
        BuildTestIndex idx(16730);
        Relation heap = idx.heap().rel();
        std::vector<BuildEntry> present;
        std::vector<ItemPointerData> tids;
        for (int32 a = 0; a < 10; a++) {
            HeapTuple row = idx.heap().row(a);
            simple_heap_insert(heap, row);
            // Rows are inserted in key order, so tids[a] is the position of the row with key a;
            // the checks below depend on that.
            tids.push_back(row->t_self);
            // The first pass saw the even rows only.
            if (a % 2 == 0)
                present.push_back({a, ItemPointerGetBlockNumber(&row->t_self), ItemPointerGetOffsetNumber(&row->t_self)});
        }
        // Loads five entries, for the keys 0, 2, 4, 6 and 8.
        idx.build(present);
        int16 keys[1] = {1};
        Oid opclass[1] = {1978};
        // validate_index is given OIDs and not descriptors, so the index needs a qx_index row that
        // names its table, key column and operator class.
        InsertCatalogRow(IndexRelationId, {{"indexrelid", ObjectIdGetDatum(16730)},
                                                          {"indrelid", ObjectIdGetDatum(RelationGetRelid(heap))},
                                                          {"indnatts", Int16GetDatum(1)},
                                                          {"indkey", PointerGetDatum(buildint2vector(keys, 1))},
                                                          {"indclass", PointerGetDatum(buildoidvector(opclass, 1))}});
        CommandCounterIncrement();

        ReportRecorder reports;
        // The snapshot is taken after the command counter moved on, so it sees all ten rows this
        // transaction inserted.
        validate_index(RelationGetRelid(heap), 16730, take_mvcc(GetCurrentCommandId(false)));
        TreeShape shape = check_tree(idx.rel());
        // Five entries present plus five odd keys make 10. Inserting the even rows again would
        // give 15, and skipping the odd ones would leave 5.
        ASSERT_EQ(shape.entries.size(), 10u);
        for (int32 a = 0; a < 10; a++) {
            const BuildEntry &e = shape.entries[size_t(a)];
            EXPECT_EQ(*e.key, a);
            // A matching key is not enough: block and offset prove that the entry points at its
            // own heap row.
            EXPECT_EQ(e.block, ItemPointerGetBlockNumber(&tids[size_t(a)]));
            EXPECT_EQ(e.offset, ItemPointerGetOffsetNumber(&tids[size_t(a)]));
        }
        std::vector<std::string> debug = reports.messages(DEBUG2);
        EXPECT_NE(std::find(debug.begin(), debug.end(),
                            "validate_index found 10 heap tuples, 5 index tuples; inserted 5 missing tuples"),
                  debug.end());
    });
}

// false runs the test in normal mode, true in bootstrap mode.
INSTANTIATE_TEST_SUITE_P(Modes, IndexBuildStatistics, ::testing::Values(false, true));

// insert_class_row is left out on purpose, so index_build finds no qx_class row to write the
// statistics to.
TEST_F(IndexCatalog, StatisticsOfAMissingRelationAreAnInternalError)
{
    check_in_template1(db_, [] {
        BuildTestIndex idx(16720);
        IndexInfo *info = key_info({1});
        auto err = catch_error([&] { index_build(idx.heap().rel(), idx.rel(), info, false, false); });
        ASSERT_TRUE(err.has_value());
        // The message names the table's OID and not the index's, so the table's row is the one
        // looked for first.
        EXPECT_EQ(err->message, "could not find tuple for relation " + std::to_string(RelationGetRelid(idx.heap().rel())));
        EXPECT_EQ(err->sqlstate_text(), "XX000");
    });
}

} // namespace
