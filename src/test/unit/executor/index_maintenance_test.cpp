// Index maintenance of a result relation: every open index of the table gets
// the new row's entry unless its predicate refuses the row, unique indexes
// refuse a duplicate at once or report it for a later recheck, and exclusion
// constraints scan for conflicting rows, waiting for a transaction that is
// still inserting one before deciding.

#include "corvex.h"

#include "access/genam.h"
#include "executor/executor.h"
#include "executor/expr_builders.h"
#include "executor/tuptable.h"
#include "heap/heap_table.h"
#include "support/template1_harness.h"
#include "support/template1_storage.h"
#include "nbtbuild/btree_build_index.h"
#include "nodes/execnodes.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace exprb;

constexpr Oid kTableOid = 16900;
constexpr Oid kInt4EqOperator = 8010; // the integer family's int4 = int4
constexpr Oid kInt4EqProc = F_INT4EQ;

// How one index of the table is defined.
struct IndexDef {
    const char *name;
    bool unique = false;
    bool immediate = true;
    bool exclusion = false; // EXCLUDE (a WITH =)
    Expr *predicate = nullptr;
    bool ready = true;
};

// The table t (a int4, pad text) with B-tree indexes on a, set up as the
// result relation of an executor state whose indexes are open, as
// ExecOpenIndices leaves them. Every process that builds one sees the same
// storage, so two backends can work on one table.
class MaintainedTable {
  public:
    explicit MaintainedTable(const std::vector<IndexDef> &defs) : heap_(kTableOid)
    {
        Oid oid = kTableOid + 1;
        for (const IndexDef &def : defs) {
            auto index = std::make_unique<IndexTestRelation>(oid++, heap_.rel(), std::initializer_list<int16>{1},
                                                             btree_am_row(), def.name);
            index->set_support(1, 1, kBtInt4CmpOid);
            index->set_opfamily(1, INTEGER_BTREE_FAM_OID);
            index->row()->indisunique = def.unique;
            index->row()->indimmediate = def.immediate;
            Relation rel = index->rel();
            // An empty index, as the build of an empty table leaves it.
            if (RelationGetNumberOfBlocks(rel) == 0) {
                BTSpool *spool = _bt_spoolinit(rel, def.unique, false);
                _bt_leafbuild(spool, nullptr);
                _bt_spooldestroy(spool);
            }
            infos_.push_back(index_info(def));
            indexes_.push_back(std::move(index));
        }

        estate_ = CreateExecutorState();
        InitResultRelInfo(&result_, heap_.rel(), 1, 0);
        result_.numIndices = int32(indexes_.size());
        result_.indexRelations = palloc_array<Relation>(indexes_.size() + 1);
        result_.indexInfos = palloc_array<IndexInfo *>(indexes_.size() + 1);
        for (size_t i = 0; i < indexes_.size(); i++) {
            result_.indexRelations[i] = indexes_[i]->rel();
            result_.indexInfos[i] = infos_[i];
        }
        estate_->resultRelations = &result_;
        estate_->numResultRelations = 1;
        estate_->currentResultRelation = &result_;
    }
    ~MaintainedTable() { FreeExecutorState(estate_); }

    // Inserts (a, '') into the heap and its indexes; returns the Oids of the indexes to recheck.
    std::vector<Oid> insert(std::optional<int32> a) { return insert_row(form(a)); }

    // The heap row (a, ''), not stored yet.
    HeapTuple form(std::optional<int32> a)
    {
        Datum values[2] = {Int32GetDatum(a.value_or(0)), PointerGetDatum(cstring_to_text(""))};
        bool nulls[2] = {!a.has_value(), false};
        return heap_form_tuple(heap_.desc(), values, nulls);
    }

    std::vector<Oid> insert_row(HeapTuple row)
    {
        simple_heap_insert(heap_.rel(), row);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(heap_.desc());
        ExecStoreTuple(row, slot, InvalidBuffer, false);
        List *recheck = ExecInsertIndexTuples(slot, &row->t_self, estate_);
        ExecDropSingleTupleTableSlot(slot);
        std::vector<Oid> oids;
        ListItem *cell;
        foreach (cell, recheck)
            oids.push_back(lfirst_oid(cell));
        return oids;
    }

    // The keys of index i's entries in index order (nullopt for a null).
    std::vector<std::optional<int32>> keys(size_t i)
    {
        std::vector<std::optional<int32>> out;
        for (const BuildEntry &e : check_tree(indexes_[i]->rel()).entries)
            out.push_back(e.key);
        return out;
    }

    Relation heap() { return heap_.rel(); }
    Relation index(size_t i) { return indexes_[i]->rel(); }
    IndexInfo *info(size_t i) { return infos_[i]; }
    ResultRelInfo &result() { return result_; }
    ExecutorState *estate() { return estate_; }

    void flush()
    {
        FlushRelationBuffers(heap_.rel());
        for (auto &index : indexes_)
            FlushRelationBuffers(index->rel());
    }

  private:
    static IndexInfo *index_info(const IndexDef &def)
    {
        IndexInfo *info = makeNode(IndexInfo);
        info->ii_NumIndexAttrs = 1;
        info->ii_KeyAttrNumbers = palloc_array<int16>(1);
        info->ii_KeyAttrNumbers[0] = 1;
        info->ii_Unique = def.unique;
        info->ii_ReadyForInserts = def.ready;
        if (def.predicate != nullptr)
            info->ii_Predicate = list_make1(def.predicate);
        if (def.exclusion) {
            info->ii_ExclusionOps = palloc_array<Oid>(1);
            info->ii_ExclusionProcs = palloc_array<Oid>(1);
            info->ii_ExclusionStrats = palloc_array<uint16>(1);
            info->ii_ExclusionOps[0] = kInt4EqOperator;
            info->ii_ExclusionProcs[0] = kInt4EqProc;
            info->ii_ExclusionStrats[0] = BTEqualStrategyNumber;
        }
        return info;
    }

    HeapTestTable heap_;
    std::vector<std::unique_ptr<IndexTestRelation>> indexes_;
    std::vector<IndexInfo *> infos_;
    ResultRelInfo result_{};
    ExecutorState *estate_ = nullptr;
};

Expr *a_above_10() { return gt((Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), i4(10)); }

using Keys = std::vector<std::optional<int32>>;

// Predicates are planned and key descriptions printed through the catalog: in template1 backends.
class IndexMaintenance : public Template1StorageSuite<IndexMaintenance> {};
// Backends of one template1 cluster at once, in one shared memory.
class IndexMaintenanceAcrossBackends : public Template1HarnessSuite<IndexMaintenanceAcrossBackends> {};

// Runs body in a transaction of a harness backend, aborted at the end as process exit does.
void in_transaction(const std::function<void()> &body)
{
    StartTransactionCommand();
    ScratchContext scratch;
    body();
    AbortOutOfAnyTransaction();
}

TEST_F(IndexMaintenance, EveryIndexGetsTheRowUnlessItsPredicateRefusesIt)
{
    in_backend([] {
        MaintainedTable t({{"plain_idx"}, {"partial_idx", false, true, false, a_above_10()}, {"second_idx"}});
        for (std::optional<int32> a : {std::optional<int32>(20), std::optional<int32>(5), std::optional<int32>()})
            EXPECT_TRUE(t.insert(a).empty());
        EXPECT_EQ(t.keys(0), (Keys{5, 20, std::nullopt}));
        // 5 fails the predicate and null makes it null: neither counts as true.
        EXPECT_EQ(t.keys(1), (Keys{20}));
        EXPECT_EQ(t.keys(2), (Keys{5, 20, std::nullopt}));
        // The predicate was prepared once and kept for the following rows.
        EXPECT_NE(t.info(1)->ii_PredicateState, NIL);
    });
}

TEST_F(IndexMaintenance, AnIndexNotReadyForInsertsOrNotOpenGetsNoEntry)
{
    in_backend([] {
        MaintainedTable t({{"ready_idx"}, {"building_idx", false, true, false, nullptr, false}, {"closed_idx"}});
        t.result().indexRelations[2] = nullptr;
        EXPECT_TRUE(t.insert(7).empty());
        EXPECT_EQ(t.keys(0), (Keys{7}));
        EXPECT_EQ(t.keys(1), Keys{});
        EXPECT_EQ(t.keys(2), Keys{});
    });
}

TEST_F(IndexMaintenance, AnImmediateUniqueIndexRefusesADuplicate)
{
    in_backend([] {
        MaintainedTable t({{"u_idx", true}});
        EXPECT_TRUE(t.insert(1).empty());
        EXPECT_TRUE(t.insert(2).empty());
        auto err = catch_error_in_subtransaction([&] { t.insert(1); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "23505");
        EXPECT_NE(err->message.find("\"u_idx\""), std::string::npos) << err->message;
    });
}

TEST_F(IndexMaintenance, ADeferrableUniqueIndexTakesTheDuplicateAndAsksForARecheck)
{
    in_backend([] {
        MaintainedTable t({{"plain_idx"}, {"du_idx", true, false}});
        Oid du = RelationGetRelid(t.index(1));
        EXPECT_TRUE(t.insert(1).empty());
        EXPECT_EQ(t.insert(1), std::vector<Oid>{du});
        EXPECT_EQ(t.keys(1), (Keys{1, 1}));
    });
}

TEST_F(IndexMaintenance, AnExclusionConflictIsReportedWithBothKeys)
{
    in_backend([] {
        MaintainedTable t({{"x_idx", false, true, true}});
        EXPECT_TRUE(t.insert(5).empty());
        EXPECT_TRUE(t.insert(6).empty());
        auto err = catch_error_in_subtransaction([&] { t.insert(5); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "23P01");
        EXPECT_EQ(err->message, "conflicting key value violates exclusion constraint \"x_idx\"");
        EXPECT_EQ(err->detail, "Key (a)=(5) conflicts with existing key (a)=(5).");
    });
}

TEST_F(IndexMaintenance, NullsNeverConflictAndADeferredConstraintOnlyAsksForARecheck)
{
    in_backend([] {
        MaintainedTable t({{"x_idx", false, true, true}, {"dx_idx", false, false, true}});
        Oid dx = RelationGetRelid(t.index(1));
        EXPECT_TRUE(t.insert(std::nullopt).empty());
        EXPECT_TRUE(t.insert(std::nullopt).empty());
        EXPECT_TRUE(t.insert(3).empty());
        // Without the immediate constraint the second 3 meets only the deferred one.
        t.result().indexRelations[0] = nullptr;
        EXPECT_EQ(t.insert(3), std::vector<Oid>{dx});
        EXPECT_EQ(t.keys(1), (Keys{3, 3, std::nullopt, std::nullopt}));
    });
}

TEST_F(IndexMaintenance, TheCheckAloneReportsByItsCaller)
{
    struct Case {
        bool newIndex;
        bool errorOK;
        std::optional<std::string> message, detail; // nullopt: false returned, no error
    };
    const Case cases[] = {
        {true, false, "could not create exclusion constraint \"x_idx\"", "Key (a)=(4) conflicts with key (a)=(4)."},
        {false, false, "conflicting key value violates exclusion constraint \"x_idx\"",
         "Key (a)=(4) conflicts with existing key (a)=(4)."},
        {false, true, std::nullopt, std::nullopt},
    };
    in_backend([&] {
        MaintainedTable t({{"x_idx", false, true, true}});
        EXPECT_TRUE(t.insert(4).empty());
        EXPECT_TRUE(t.insert(8).empty());
        HeapTuple row = t.form(4);
        simple_heap_insert(t.heap(), row);
        Datum values[1] = {Int32GetDatum(4)};
        bool isnull[1] = {false};
        // Entered in the index too, as index_build and the insert path do before checking.
        index_insert(t.index(0), values, isnull, &row->t_self, t.heap(), UNIQUE_CHECK_NO);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.newIndex) + "/" + std::to_string(c.errorOK));
            bool ok = true;
            auto err = catch_error_in_subtransaction([&] {
                ok = check_exclusion_constraint(t.heap(), t.index(0), t.info(0), &row->t_self, values, isnull,
                                                t.estate(), c.newIndex, c.errorOK);
            });
            if (!c.message) {
                EXPECT_FALSE(err.has_value()) << err->message;
                EXPECT_FALSE(ok);
                continue;
            }
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "23P01");
            EXPECT_EQ(err->message, *c.message);
            EXPECT_EQ(err->detail, *c.detail);
        }
        // Only itself and a row of another key: no conflict, and the scan row is put back.
        TupleTableSlot *mine = MakeSingleTupleTableSlot(t.heap()->rd_att);
        GetPerTupleExprContext(t.estate())->scanTuple = mine;
        HeapTuple other = t.form(9);
        simple_heap_insert(t.heap(), other);
        values[0] = Int32GetDatum(9);
        index_insert(t.index(0), values, isnull, &other->t_self, t.heap(), UNIQUE_CHECK_NO);
        EXPECT_TRUE(check_exclusion_constraint(t.heap(), t.index(0), t.info(0), &other->t_self, values, isnull,
                                               t.estate(), false, false));
        EXPECT_EQ(GetPerTupleExprContext(t.estate())->scanTuple, mine);
        // A second entry for the same row is a broken index, not a conflict.
        index_insert(t.index(0), values, isnull, &other->t_self, t.heap(), UNIQUE_CHECK_NO);
        auto err = catch_error_in_subtransaction([&] {
            check_exclusion_constraint(t.heap(), t.index(0), t.info(0), &other->t_self, values, isnull, t.estate(),
                                       false, false);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "found self tuple multiple times in index \"x_idx\"");
        ExecDropSingleTupleTableSlot(mine);
    });
}

// A second inserter of a key meets a row of that key whose inserter or
// deleter is still open: it waits, and the other transaction's outcome
// decides. The cases run in order on one table: the insert that commits
// leaves the row the deleting cases work on.
TEST_F(IndexMaintenanceAcrossBackends, AConflictWithARunningTransactionWaitsForItsOutcome)
{
    struct Case {
        bool deletes; // the first transaction deletes the committed row of key 5 instead of inserting one
        const char *outcome;
        const char *second_result;
    };
    const char *conflict = "23P01 Key (a)=(5) conflicts with existing key (a)=(5).";
    const Case cases[] = {
        {false, "abort", "inserted"},
        {false, "commit", conflict},
        {true, "abort", conflict},
        {true, "commit", "inserted"},
    };
    check_in_template1(*db_, [] {
        RemoveTestRelationFiles();
        MaintainedTable t({{"x_idx", false, true, true}});
        t.flush();
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deletes ? "delete, " : "insert, ") + c.outcome);
        HarnessChild &first = h().start_backend([&c](HarnessChild &self) {
            in_transaction([&] {
                MaintainedTable t({{"x_idx", false, true, true}});
                if (c.deletes) {
                    HeapScanDesc scan = heap_beginscan(t.heap(), take_mvcc(), 0, nullptr);
                    HeapTuple live = heap_getnext(scan, ScanDirectionKind::Forward);
                    EXPECT_NE(live, nullptr);
                    if (live != nullptr)
                        simple_heap_delete(t.heap(), &live->t_self);
                    heap_endscan(scan);
                } else {
                    EXPECT_TRUE(t.insert(5).empty());
                }
                self.report("changed");
                if (self.await() == "commit")
                    CommitTransactionCommand();
                else
                    AbortCurrentTransaction();
                self.report("done");
            });
        });
        ASSERT_EQ(first.next_report(), "ready");
        ASSERT_EQ(first.next_report(), "started") << first.stderr_text();
        ASSERT_EQ(first.next_report(), "changed") << first.stderr_text();

        HarnessChild &second = h().start_backend([](HarnessChild &self) {
            in_transaction([&] {
                MaintainedTable t({{"x_idx", false, true, true}});
                self.report("inserting");
                auto err = catch_error_in_subtransaction([&] { EXPECT_TRUE(t.insert(5).empty()); });
                self.report(err ? err->sqlstate_text() + " " + err->detail : "inserted");
            });
        });
        ASSERT_EQ(second.next_report(), "ready");
        ASSERT_EQ(second.next_report(), "started") << second.stderr_text();
        ASSERT_EQ(second.next_report(), "inserting");
        // Neither a conflict nor a pass while the first transaction is open.
        EXPECT_EQ(second.next_report(300), "<timeout>");

        first.send(c.outcome);
        EXPECT_EQ(first.next_report(), "done") << first.stderr_text();
        EXPECT_EQ(second.next_report(), c.second_result) << second.stderr_text();
        EXPECT_EQ(h().wait_child(first), 0);
        EXPECT_EQ(h().wait_child(second), 0);
    }
}

} // namespace
