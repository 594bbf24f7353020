// EvalPlanQual on template1's catalogs: the row a read-committed UPDATE
// meets after another transaction committed a change to it is locked in its
// newest version and the query's condition is tested again on that version
// alone; a row that no longer qualifies, was deleted, or was made by the
// current command is not processed; the other relations of the query are
// fixed to the versions that formed the row being rechecked; row marks find
// their junk columns by name.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "constraints/row_versions.h"
#include "support/child_report.h"
#include "support/exec_plan.h"
#include "support/template1_backend.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

HeapTuple int_row(Relation rel, int32 a, int32 b)
{
    Datum values[2] = {Int32GetDatum(a), Int32GetDatum(b)};
    bool nulls[2] = {false, false};
    return heap_form_tuple(RelationGetDescr(rel), values, nulls);
}

std::string row_text(TupleTableSlot *slot)
{
    if (TupIsNull(slot))
        return "none";
    bool n1, n2;
    Datum a = slot_getattr(slot, 1, &n1);
    Datum b = slot_getattr(slot, 2, &n2);
    return std::to_string(DatumGetInt32(a)) + "," + std::to_string(DatumGetInt32(b));
}

std::string tuple_text(Relation rel, HeapTuple tup)
{
    if (tup == nullptr)
        return "none";
    bool isnull;
    return std::to_string(DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull))) + "," +
           std::to_string(DatumGetInt32(heap_getattr(tup, 2, RelationGetDescr(rel), &isnull)));
}

void next_transaction()
{
    CommitTransactionCommand();
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
}

// The executor state a modification of stmt's table would run the recheck from.
ExecutorState *parent_state(PlannedStmt *stmt)
{
    ExecutorState *estate = CreateExecutorState();
    estate->rangeTable = stmt->rtable;
    estate->plannedStmt = stmt;
    estate->snapshot = GetTransactionSnapshot();
    estate->outputCommandId = GetCurrentCommandId(true);
    return estate;
}

ItemPointerData tid_of(BlockNumber block, OffsetNumber offset)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, block, offset);
    return tid;
}

// What an UPDATE of the original version at tid meets, and what the recheck makes of it.
std::string update_and_recheck(ExecutorState *estate, EvalPlanQualState *epq, Relation rel, ItemPointerData tid)
{
    ItemPointerData ctid;
    TransactionId xmax;
    TupleUpdateResult r = heap_update(rel, &tid, int_row(rel, 0, 0), &ctid, &xmax, estate->outputCommandId,
                                      InvalidSnapshot, true);
    std::string s = tid_text(tid) + ": " + std::to_string(r);
    if (r != HeapTupleUpdated)
        return s;
    if (ItemPointerEquals(&ctid, &tid))
        return s + " deleted";
    s += " successor " + tid_text(ctid);
    TupleTableSlot *slot = EvalPlanQual(estate, epq, rel, 1, &ctid, xmax);
    return s + " recheck " + row_text(slot) + " at " + tid_text(ctid);
}

class EvalPlanQualTest : public Template1Suite<EvalPlanQualTest> {};

TEST_F(EvalPlanQualTest, ConcurrentlyChangedRowsAreRecheckedInTheirNewestVersion)
{
    Lines lines = db_->run([] {
        Lines out;
        // acct (id, bal): rows (i, 10 i) at 0/1 .. 0/5.
        Oid relid = make_int_table("acct", {"id", "bal"}, 5);
        next_transaction();
        // The other session: row 1 stays positive, row 2 turns negative, row 3 is
        // deleted, row 4 is updated and its new version then deleted.
        Relation rel = heap_open(relid, RowExclusiveLock);
        ItemPointerData t1 = tid_of(0, 1), t2 = tid_of(0, 2), t3 = tid_of(0, 3), t4 = tid_of(0, 4);
        simple_heap_update(rel, &t1, int_row(rel, 1, 15));
        simple_heap_update(rel, &t2, int_row(rel, 2, -5));
        simple_heap_delete(rel, &t3);
        HeapTuple four = int_row(rel, 4, 45);
        simple_heap_update(rel, &t4, four);
        CommandCounterIncrement();
        simple_heap_delete(rel, &four->t_self);
        heap_close(rel, NoLock);
        next_transaction();

        // This session's UPDATE acct SET ... WHERE bal > 0 reaches the versions its snapshot saw.
        PlannedStmt *stmt = plan_select("SELECT id, bal FROM acct WHERE bal > 0");
        rel = heap_open(relid, RowExclusiveLock);
        ExecutorState *estate = parent_state(stmt);
        EvalPlanQualState epq;
        EvalPlanQualInit(&epq, estate, stmt->planTree, NIL, 0);
        // Row 2 first: a recheck tree left at its end would hide row 1 from the next recheck.
        out.push_back(update_and_recheck(estate, &epq, rel, t2));
        out.push_back(update_and_recheck(estate, &epq, rel, t1));
        out.push_back(update_and_recheck(estate, &epq, rel, t3));
        out.push_back(update_and_recheck(estate, &epq, rel, t4));
        // Rechecked versions are locked by this transaction: its own update of them goes through.
        ItemPointerData newest = tid_of(0, 6);
        ItemPointerData ctid;
        TransactionId xmax;
        out.push_back("update of locked 0/6: " + std::to_string(heap_update(rel, &newest, int_row(rel, 1, 16), &ctid,
                                                                             &xmax, estate->outputCommandId,
                                                                             InvalidSnapshot, true)));
        // A changed plan ends the recheck tree; the next recheck builds one anew.
        EvalPlanQualSetPlan(&epq, stmt->planTree, NIL);
        out.push_back(std::string("after set plan ") + (epq.executorState == nullptr ? "idle" : "busy"));
        ItemPointerData t5 = tid_of(0, 5);
        // A row nobody changed is locked and copied as it is.
        out.push_back("fetch 0/5 " +
                      tuple_text(rel, EvalPlanQualFetch(estate, rel, LockTupleExclusive, &t5, xmin_at(rel, t5))));
        EvalPlanQualEnd(&epq);
        heap_close(rel, NoLock);
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "0/2: 3 successor 0/7 recheck none at 0/7",
                         "0/1: 3 successor 0/6 recheck 1,15 at 0/6",
                         "0/3: 3 deleted",
                         "0/4: 3 successor 0/8 recheck none at 0/8",
                         "update of locked 0/6: 0",
                         "after set plan idle",
                         "fetch 0/5 5,50",
                     }));
}

TEST_F(EvalPlanQualTest, AVersionMadeByTheCurrentCommandIsNotProcessedAgain)
{
    Lines lines = db_->run([] {
        Oid relid = make_int_table("t", {"id", "v"}, 1);
        Relation rel = heap_open(relid, RowExclusiveLock);
        ItemPointerData t1 = tid_of(0, 1);
        HeapTuple next = int_row(rel, 1, 2);
        simple_heap_update(rel, &t1, next);
        TransactionId own = GetCurrentTransactionId();
        PlannedStmt *stmt = plan_select("SELECT id, v FROM t");
        ExecutorState *estate = parent_state(stmt);
        Lines out;
        // Made in this very command, then in the command before it.
        ItemPointerData tid = next->t_self;
        out.push_back("same command " + tuple_text(rel, EvalPlanQualFetch(estate, rel, LockTupleExclusive, &tid, own)));
        CommandCounterIncrement();
        estate->outputCommandId = GetCurrentCommandId(true);
        out.push_back("earlier command " +
                      tuple_text(rel, EvalPlanQualFetch(estate, rel, LockTupleExclusive, &tid, own)));
        // A line pointer now holding a row of another transaction than the one followed.
        out.push_back("other inserter " + tuple_text(rel, EvalPlanQualFetch(estate, rel, LockTupleExclusive, &tid,
                                                                             FrozenTransactionId)));
        // No row at all at the position.
        ItemPointerData unused = tid_of(0, 40);
        out.push_back("unused " + tuple_text(rel, EvalPlanQualFetch(estate, rel, LockTupleExclusive, &unused, own)));
        heap_close(rel, NoLock);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"same command none", "earlier command 1,2", "other inserter none", "unused none"}));
}

TEST_F(EvalPlanQualTest, RowMarksFixTheOtherRelationsToTheVersionsOfTheRow)
{
    Lines lines = db_->run([] {
        (void) make_int_table("a", {"id", "v"}, 1);
        Oid otherid = make_int_table("b", {"id", "w"}, 1);
        next_transaction();
        // Another session changes b's row after this one read it.
        Relation other = heap_open(otherid, RowExclusiveLock);
        ItemPointerData b1 = tid_of(0, 1);
        simple_heap_update(other, &b1, int_row(other, 1, 99));
        heap_close(other, NoLock);
        next_transaction();
        other = heap_open(otherid, AccessShareLock);

        PlannedStmt *stmt = plan_select("SELECT id, v FROM a");
        ExecutorState *estate = parent_state(stmt);
        // A second range-table entry for b, re-fetched by tuple identifier.
        estate->rangeTable = lappend(list_copy(stmt->rtable), copyObject(linitial(stmt->rtable)));
        ExecRowMark *erm = palloc0_object<ExecRowMark>();
        erm->relation = other;
        erm->rti = erm->prti = erm->rowmarkId = 2;
        erm->markType = RowMarkKind::Reference;
        estate->rowMarks = list_make1(erm);

        // The source row carries b's row identifier in junk column "ctid2".
        Var *ctidVar = makeVar(2, SelfItemPointerAttributeNumber, TIDOID, -1, InvalidOid, 0);
        List *tlist = list_make1(makeTargetEntry((Expr *) ctidVar, 1, pstrdup("ctid2"), true));
        TupleTableSlot *source = MakeSingleTupleTableSlot(ExecTypeFromTL(tlist, false));
        ItemPointerData *seen = palloc_object<ItemPointerData>();
        *seen = b1;
        source->tts_values[0] = PointerGetDatum(seen);
        source->tts_isnull[0] = false;
        ExecStoreVirtualTuple(source);

        Lines out;
        out.push_back("find 2: " + attempt([&] { (void) ExecFindRowMark(estate, 2); }));
        out.push_back("find 1: " + attempt([&] { (void) ExecFindRowMark(estate, 1); }));
        AuxRowMark *aerm = ExecBuildAuxRowMark(erm, tlist);
        out.push_back("ctid column " + std::to_string(aerm->ctidColumn) + " tableoid " +
                      std::to_string(aerm->tableOidColumn));

        EvalPlanQualState epq;
        EvalPlanQualInit(&epq, estate, stmt->planTree, list_make1(aerm), 0);
        EvalPlanQualBegin(&epq, estate);
        epq.sourceSlot = source;
        EvalPlanQualFetchRowMarks(&epq);
        out.push_back("b's test row " + tuple_text(other, EvalPlanQualGetTuple(&epq, 2)));
        // A null identifier (b on the nullable side of an outer join) leaves no test row.
        source->tts_isnull[0] = true;
        EvalPlanQualFetchRowMarks(&epq);
        out.push_back("null identifier " + tuple_text(other, EvalPlanQualGetTuple(&epq, 2)));
        // Locked rows are the caller's business.
        erm->markType = RowMarkKind::Exclusive;
        out.push_back("locking mark: " + attempt([&] { EvalPlanQualFetchRowMarks(&epq); }));
        EvalPlanQualEnd(&epq);
        heap_close(other, NoLock);
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "find 2: ok",
                         "find 1: XX000 failed to find ExecRowMark for rangetable index 1 / ",
                         "ctid column 1 tableoid 0",
                         "b's test row 1,10",
                         "null identifier none",
                         "locking mark: XX000 EvalPlanQual doesn't support locking rowmarks / ",
                     }));
}

TEST_F(EvalPlanQualTest, TheRecheckTreeGetsTheParentsParameterValuesForEachRow)
{
    Lines lines = db_->run([] {
        (void) make_int_table("p", {"id"}, 1);
        PlannedStmt *stmt = plan_select("SELECT id FROM p");
        stmt->nParamExec = 2;
        ExecutorState *estate = parent_state(stmt);
        estate->execParams = palloc0_array<ExecParamEntry>(2);
        estate->execParams[0] = {nullptr, Int32GetDatum(7), false};
        // A pending init plan is not carried over: the recheck tree evaluates it again.
        estate->execParams[1] = {estate, (Datum) 0, true};
        auto params = [](ExecutorState *e) {
            std::string s;
            for (int i = 0; i < 2; i++) {
                const ExecParamEntry &p = e->execParams[i];
                s += std::string(i > 0 ? " " : "") + (p.isnull ? "null" : std::to_string(DatumGetInt32(p.value))) +
                     (p.execPlan != nullptr ? "+plan" : "");
            }
            return s;
        };
        EvalPlanQualState epq;
        EvalPlanQualInit(&epq, estate, stmt->planTree, NIL, 1);
        Lines out;
        EvalPlanQualBegin(&epq, estate);
        out.push_back("first " + params(epq.executorState));
        estate->execParams[0].value = Int32GetDatum(8);
        estate->execParams[1] = {nullptr, Int32GetDatum(9), false};
        EvalPlanQualBegin(&epq, estate);
        out.push_back("next " + params(epq.executorState) + " rescan " +
                      (bms_is_member(1, epq.planState->changedParams) ? "yes" : "no"));
        EvalPlanQualEnd(&epq);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"first 7 null", "next 8 9 rescan yes"}));
}

TEST_F(EvalPlanQualTest, AuxiliaryRowMarksFindTheirJunkColumnsByName)
{
    Lines lines = db_->run([] {
        auto junk = [](const char *name, int16 resno) {
            return makeTargetEntry((Expr *) makeNullConst(INT4OID, -1, InvalidOid), resno, pstrdup(name), true);
        };
        List *tlist = list_make3(junk("ctid3", 1), junk("tableoid7", 2), junk("ctid7", 3));
        tlist = lappend(tlist, junk("wholerow4", 4));
        struct Case {
            Index rti, prti, rowmarkId;
            bool relation;
        };
        const std::vector<Case> cases = {
            {1, 1, 3, true},  // a plain table: its tuple identifier only
            {2, 1, 7, true},  // an inheritance child: table OID and tuple identifier
            {2, 1, 3, true},  // a child whose table-OID column is missing
            {1, 1, 4, true},  // a table whose tuple-identifier column is missing
            {5, 5, 4, false}, // a copied row: the whole row
            {5, 5, 3, false}, // a copied row whose whole-row column is missing
        };
        Lines out;
        for (const Case &c : cases) {
            ExecRowMark *erm = palloc0_object<ExecRowMark>();
            erm->rti = c.rti;
            erm->prti = c.prti;
            erm->rowmarkId = c.rowmarkId;
            erm->relation = c.relation ? (Relation) palloc0_object<RelationData>() : nullptr;
            AuxRowMark *aerm = nullptr;
            std::string r = attempt([&] { aerm = ExecBuildAuxRowMark(erm, tlist); });
            if (r == "ok")
                r = std::to_string(aerm->ctidColumn) + " " + std::to_string(aerm->tableOidColumn) + " " +
                    std::to_string(aerm->wholeRowColumn);
            out.push_back(r);
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{
                         "1 0 0",
                         "3 2 0",
                         "XX000 could not find junk tableoid3 column / ",
                         "XX000 could not find junk ctid4 column / ",
                         "0 0 4",
                         "XX000 could not find junk wholerow3 column / ",
                     }));
}

} // namespace
