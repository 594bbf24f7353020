// Executor state and expression contexts (callbacks, per-tuple memory),
// projections (direct maps, simple and general items, deforming bounds),
// qualifications and the composite-value accessors.
#include "corvex.h"

#include "expr_builders.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace exprb;

namespace {

// Projections and qualifications read the type rows: in a template1 backend.
class ExecState : public Template1Suite<ExecState> {
  protected:
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// A callback receives just a Datum, so the list it writes to has to be global. It points to a
// vector local to the test, which must set it before a callback can run.
std::vector<std::string> *calls;
// Appends the argument in decimal, so the list shows both the order and the number of calls.
void record_call(Datum arg)
{
    calls->push_back(std::to_string(DatumGetInt32(arg)));
}

// Contexts are freed newest first, and the callbacks of one context run in reverse order of
// registration. So b's 3 comes before a's 2 and 1.
TEST_F(ExecState, FreeingTheStateRunsEveryCallbackOfEveryContextOnce)
{
    in_backend([&] {
        std::vector<std::string> seen;
        calls = &seen;
        ExecutorState *estate = CreateExecutorState();
        // Creating the state must leave the caller's current memory context as it was.
        EXPECT_NE(CurrentMemoryContext, estate->queryContext);
        EXPECT_EQ(estate->direction, 1);
        ExprContext *a = CreateExprContext(estate);
        ExprContext *b = CreateExprContext(estate);
        EXPECT_EQ(linitial(estate->exprContexts), b); // newest first
        EXPECT_EQ(a->perQueryMemory, estate->queryContext);
        // Both flags start out true, so a test value read before one is supplied counts as null.
        EXPECT_TRUE(a->caseIsNull && a->domainIsNull);
        RegisterExprContextCallback(a, record_call, Int32GetDatum(1));
        RegisterExprContextCallback(a, record_call, Int32GetDatum(2));
        RegisterExprContextCallback(b, record_call, Int32GetDatum(3));
        RegisterExprContextCallback(b, record_call, Int32GetDatum(4));
        RegisterExprContextCallback(b, record_call, Int32GetDatum(4));
        // The match is on function and argument together, so the callback registered with 3 stays.
        UnregisterExprContextCallback(b, record_call, Int32GetDatum(4)); // both registrations go
        // Both calls must give the one per-tuple context of the state. It has no callbacks and so
        // adds nothing to the expected list.
        EXPECT_EQ(MakePerTupleExprContext(estate), GetPerTupleExprContext(estate));
        FreeExecutorState(estate);
        EXPECT_EQ(seen, (std::vector<std::string>{"3", "2", "1"}));
    });
}

// Covers the ends of the list walk: a list of a single context, and one whose first context has
// nothing to run. The walk must still reach the older context.
TEST_F(ExecState, FreeingTheStateRunsTheCallbacksOfItsOnlyContextAndOfOneBehindAContextWithout)
{
    in_backend([&] {
        std::vector<std::string> seen;
        calls = &seen;
        // The state's one context has a callback.
        ExecutorState *estate = CreateExecutorState();
        RegisterExprContextCallback(CreateExprContext(estate), record_call, Int32GetDatum(5));
        FreeExecutorState(estate);
        EXPECT_EQ(seen, (std::vector<std::string>{"5"}));
        // Only the older of two contexts has one: the newer, first in the list, has none.
        estate = CreateExecutorState();
        ExprContext *older = CreateExprContext(estate);
        // The result can be dropped because the state keeps the context in its list, where it now
        // comes first.
        CreateExprContext(estate);
        RegisterExprContextCallback(older, record_call, Int32GetDatum(6));
        FreeExecutorState(estate);
        // seen is not cleared between the two halves, so the 5 of the first state is still there.
        EXPECT_EQ(seen, (std::vector<std::string>{"5", "6"}));
    });
}

// A rescan runs the callbacks and empties per-tuple memory but keeps the context in use. Freeing
// with false, as after an abort, discards callbacks without running them.
TEST_F(ExecState, RescanRunsCallbacksAndResetsPerTupleMemoryAbortSkipsThem)
{
    in_backend([&] {
        std::vector<std::string> seen;
        calls = &seen;
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = CreateExprContext(estate);
        RegisterExprContextCallback(econtext, record_call, Int32GetDatum(7));
        // Gives the reset something to release; otherwise the later check for emptiness would
        // prove nothing.
        MemoryContextAlloc(econtext->perTupleMemory, 1000);
        EXPECT_FALSE(MemoryContextIsEmpty(econtext->perTupleMemory));
        ReScanExprContext(econtext);
        EXPECT_EQ(seen, (std::vector<std::string>{"7"}));
        // The callback must leave the list once it has run, or freeing the context would run it
        // again.
        EXPECT_EQ(econtext->callbacks, nullptr);
        EXPECT_TRUE(MemoryContextIsEmpty(econtext->perTupleMemory));
        RegisterExprContextCallback(econtext, record_call, Int32GetDatum(8));
        FreeExprContext(econtext, false);
        EXPECT_EQ(seen, (std::vector<std::string>{"7"}));
        // The freed context must have left the state's list, or FreeExecutorState would free it a
        // second time.
        EXPECT_EQ(estate->exprContexts, NIL);
        FreeExecutorState(estate);
    });
}

// Three int4 columns in a virtual scan row.
struct ScanRow {
    TupleDesc desc;
    TupleTableSlot *slot;
    // Its scanTuple points to slot, so a later set() changes what existing projections and
    // qualifications read, without rebuilding them.
    ExprContext *econtext;
    ScanRow(int a, int b, int c)
    {
        desc = CreateTemplateTupleDesc(3, false);
        for (int i = 1; i <= 3; i++)
            TupleDescInitEntry(desc, (int16) i, nullptr, INT4OID, -1, 0);
        slot = MakeSingleTupleTableSlot(desc);
        econtext = CreateStandaloneExprContext();
        econtext->scanTuple = slot;
        set(a, b, c);
    }
    // The order matters: the slot is emptied, its arrays are filled, and then the row is marked
    // valid, as ExecStoreVirtualTuple expects an empty slot.
    void set(int a, int b, int c)
    {
        ExecClearTuple(slot);
        int v[3] = {a, b, c};
        for (int i = 0; i < 3; i++) {
            slot->tts_values[i] = Int32GetDatum(v[i]);
            slot->tts_isnull[i] = false;
        }
        ExecStoreVirtualTuple(slot);
    }
};

// References column n of the scan row. A type other than the column's can be given on purpose, as
// the projection tests do.
Expr *col(int n, Oid type = INT4OID) { return (Expr *) makeVar(1, (int16) n, type, -1, InvalidOid, 0); }

// Items in list order; resnos gives their output positions (1, 2, ... when empty).
ProjectionInfo *build(ScanRow &row, std::vector<Expr *> items, TupleDesc inputDesc, std::vector<int> resnos = {})
{
    List *tl = NIL;
    int16 resno = 1;
    for (Expr *e : items) {
        // resno counts list entries from 1, hence the index resno - 1. A non-empty resnos must
        // hold a position for every item: {2, 1} sends the first item to output column 2.
        int16 pos = resnos.empty() ? resno : (int16) resnos[resno - 1];
        tl = lappend(tl, makeTargetEntry(e, pos, nullptr, false));
        resno++;
    }
    TupleTableSlot *out = MakeSingleTupleTableSlot(ExecTypeFromTL(tl, false));
    // Initialising a list yields the list of its items' states. The projection keeps row's
    // context, so the ScanRow must outlive it.
    return ExecBuildProjectionInfo((List *) ExecInitExpr((Expr *) tl, nullptr), row.econtext, out, inputDesc);
}

// Formats the values as int4 and reads the slot's arrays directly, so it suits rows of int4
// columns whose arrays are already filled, as after ExecProject.
std::string values_of(TupleTableSlot *slot)
{
    std::string s;
    for (int i = 0; i < slot->tts_tupleDescriptor->natts; i++)
        s += (i ? "," : "") + show(INT4OID, slot->tts_values[i], slot->tts_isnull[i]);
    return s;
}

// Plain column references are copied without evaluating an expression, and a direct map is the
// case where the outputs are also filled in order. Items that need evaluation stay in targetList.
TEST_F(ExecState, ColumnsInInputOrderAreADirectMapSwappedOnesAreNot)
{
    in_backend([&] {
        ScanRow row(1, 2, 3);
        ProjectionInfo *direct = build(row, {col(1), col(2)}, row.desc);
        EXPECT_TRUE(direct->directMap);
        // Both items are simple copies, so nothing is left to evaluate and no per-item done states
        // are needed. lastScanVar 2 means that deforming can stop after the second column.
        EXPECT_EQ(direct->targetList, NIL);
        EXPECT_EQ(direct->itemDone, nullptr);
        EXPECT_EQ(direct->numSimpleVars, 2);
        EXPECT_EQ(direct->lastScanVar, 2);
        EXPECT_EQ(values_of(ExecProject(direct, nullptr)), "1,2");

        // Output positions in order read any columns positionally...
        ProjectionInfo *reordered = build(row, {col(2), col(1)}, row.desc);
        EXPECT_TRUE(reordered->directMap);
        EXPECT_EQ(values_of(ExecProject(reordered, nullptr)), "2,1");
        // ... two swapped output positions are not a direct map.
        ProjectionInfo *swapped = build(row, {col(1), col(2)}, row.desc, {2, 1});
        EXPECT_FALSE(swapped->directMap);
        EXPECT_EQ(values_of(ExecProject(swapped, nullptr)), "2,1");

        // A reference of another type than the input's column is a general expression.
        ProjectionInfo *mixed = build(row, {col(3), col(1, INT8OID), plus(col(1), col(2))}, row.desc);
        // Column 3 is the one simple item. Column 1 is claimed as int8 but is int4, so it is
        // evaluated like the sum, which makes two general items.
        EXPECT_EQ(mixed->numSimpleVars, 1);
        EXPECT_EQ(list_length(mixed->targetList), 2);
        EXPECT_NE(mixed->itemDone, nullptr);
        EXPECT_EQ(mixed->lastScanVar, 3);
        ProjectionInfo *general = build(row, {plus(col(1), col(2)), col(1)}, row.desc);
        EXPECT_EQ(general->numSimpleVars, 1);
        EXPECT_FALSE(general->directMap);
        // The simple item is second in the list but first among the simple ones, so index 0 holds
        // output column 2.
        EXPECT_EQ(general->varOutputCols[0], 2);
        EXPECT_EQ(values_of(ExecProject(general, nullptr)), "3,1");
        // The projection reads the slot when it runs, so the new row gives 10 + 20 = 30 and 10
        // with nothing rebuilt.
        row.set(10, 20, 30);
        EXPECT_EQ(values_of(ExecProject(general, nullptr)), "30,10");

        // A whole-row reference is never a simple column copy.
        ProjectionInfo *whole = build(row, {col(1), (Expr *) makeVar(1, 0, RECORDOID, -1, InvalidOid, 0)}, nullptr);
        EXPECT_EQ(whole->numSimpleVars, 1);
        EXPECT_EQ(list_length(whole->targetList), 1);

        // Without an input descriptor every positive column reference is simple.
        ProjectionInfo *nodesc = build(row, {col(1, INT8OID)}, nullptr);
        EXPECT_EQ(nodesc->numSimpleVars, 1);
    });
}

// A qualification is a list joined by AND, and the last argument of ExecQual is the result to use
// for a null condition. Evaluation stops at the first condition that fails.
TEST_F(ExecState, QualificationNullsAndShortCircuit)
{
    in_backend([&] {
        ScanRow row(1, 2, 3);
        auto qual = [&](std::vector<Expr *> conds) {
            List *l = NIL;
            for (Expr *e : conds)
                l = lappend(l, e);
            return (List *) ExecInitExpr((Expr *) l, nullptr);
        };
        EXPECT_TRUE(ExecQual(NIL, row.econtext, false));
        EXPECT_FALSE(ExecQual(qual({null_b()}), row.econtext, false));
        EXPECT_TRUE(ExecQual(qual({null_b()}), row.econtext, true));
        // With nulls counted as true, the null condition does not end the evaluation, and the
        // false one after it still decides.
        EXPECT_FALSE(ExecQual(qual({null_b(), b(false)}), row.econtext, true));
        // Evaluating CURRENT OF raises an error, so reaching it would show.
        Expr *raises = (Expr *) makeNode(CurrentOfExpr);
        std::optional<CaughtError> err;
        // Starts as true, so the false checked below can only come from ExecQual.
        bool passed = true;
        // 1 > 2 is false, so the condition that raises must not be reached. With the operands
        // swapped, 2 > 1 passes and the error appears, which proves the node does raise.
        err = catch_error([&] { passed = ExecQual(qual({gt(col(1), col(2)), raises}), row.econtext, false); });
        EXPECT_FALSE(err.has_value());
        EXPECT_FALSE(passed);
        err = catch_error([&] { ExecQual(qual({gt(col(2), col(1)), raises}), row.econtext, false); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "CURRENT OF cannot be executed");

        // The second entry is marked as junk: the full length counts it and gives 3, the clean
        // length leaves it out and gives 2.
        List *tl = list_make3(makeTargetEntry(col(1), 1, nullptr, false), makeTargetEntry(col(2), 2, nullptr, true),
                              makeTargetEntry(col(3), 3, nullptr, false));
        EXPECT_EQ(ExecTargetListLength(tl), 3);
        EXPECT_EQ(ExecCleanTargetListLength(tl), 2);
        EXPECT_EQ(ExecTargetListLength(NIL), 0);
    });
}

// Turns a slot's row into a composite Datum and reads it back by number and by name, then goes
// through the arguments that must raise an error.
TEST_F(ExecState, CompositeValuesByNumberAndName)
{
    in_backend([&] {
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
        desc->tdtypeid = RECORDOID;
        desc->tdtypmod = -1;
        // Registers the anonymous row type, so that the Datum made from the slot carries a typmod
        // by which its columns can be found again. It has to come before the Datum is made.
        BlessTupleDesc(desc);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        slot->tts_values[0] = Int32GetDatum(5);
        slot->tts_isnull[0] = false;
        slot->tts_isnull[1] = true;
        ExecStoreVirtualTuple(slot);
        HeapTupleHeader composite = (HeapTupleHeader) DatumGetPointer(ExecFetchSlotTupleDatum(slot));
        bool isnull;
        EXPECT_EQ(DatumGetInt32(GetAttributeByNum(composite, 1, &isnull)), 5);
        EXPECT_FALSE(isnull);
        GetAttributeByName(composite, "y", &isnull);
        EXPECT_TRUE(isnull);
        // A null composite gives null before the name is looked up. The same unknown name on a
        // real row is an error, as the table below shows.
        GetAttributeByName(nullptr, "nope", &isnull);
        EXPECT_TRUE(isnull);
        // The calls capture composite and isnull by reference and run in the loop below, while
        // both are still in scope.
        struct {
            std::function<void()> call;
            const char *message;
        } errors[] = {
            {[&] { GetAttributeByName(composite, "nope", &isnull); }, "attribute \"nope\" does not exist"},
            {[&] { GetAttributeByNum(composite, 0, &isnull); }, "invalid attribute number 0"},
            {[&] { GetAttributeByNum(composite, 1, nullptr); }, "a NULL isNull pointer was passed"},
            {[&] { GetAttributeByName(composite, nullptr, &isnull); }, "invalid attribute name"},
        };
        for (const auto &e : errors) {
            auto err = catch_error(e.call);
            ASSERT_TRUE(err) << e.message;
            EXPECT_EQ(err->message, e.message);
        }
    });
}

// Anonymous record types are told apart by a registered typmod. Blessing must assign one where it
// is missing and leave other descriptors alone.
TEST_F(ExecState, BlessingRegistersOnlyAnonymousRecordDescriptors)
{
    in_backend([&] {
        auto two_ints = [](Oid type, int32 typmod) {
            TupleDesc desc = CreateTemplateTupleDesc(2, false);
            TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
            TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
            desc->tdtypeid = type;
            desc->tdtypmod = typmod;
            return desc;
        };
        TupleDesc anonymous = BlessTupleDesc(two_ints(RECORDOID, -1));
        EXPECT_EQ(anonymous->tdtypeid, RECORDOID);
        EXPECT_GE(anonymous->tdtypmod, 0) << "an anonymous record gets its registered typmod";
        // A named row type is identified by its type alone, and a blessed
        // descriptor keeps the typmod it has.
        TupleDesc named = BlessTupleDesc(two_ints(TypeRelation_Rowtype_Id, -1));
        EXPECT_EQ(named->tdtypeid, Oid(TypeRelation_Rowtype_Id));
        EXPECT_EQ(named->tdtypmod, -1);
        // Saved before the second call, because that call is given the same descriptor and could
        // change the typmod being compared.
        int32 registered = anonymous->tdtypmod;
        EXPECT_EQ(BlessTupleDesc(anonymous)->tdtypmod, registered);
    });
}

} // namespace

namespace {

// Bytes the process has allocated from the C library.
size_t heap_in_use()
{
    // Freed memory no longer counts, so growth between two readings is memory still held.
    return mallinfo2().uordblks;
}

// Shows that clearing the per-tuple context once per row is enough to keep evaluation from piling
// up memory. The heap is read after a warm-up and again at the end.
TEST_F(ExecState, TenMillionRowsThroughAQualificationAndProjectionRunInConstantMemory)
{
    in_backend([&] {
        ScanRow scan(0, 0, 0);
        // a + b * 2 > c, projecting a and ROW(a, b): the row value is allocated per row.
        List *qual = (List *) ExecInitExpr((Expr *) list_make1(gt(plus(col(1), times(col(2), i4(2))), col(3))), nullptr);
        // The column is a simple copy and the row value a general item, so both paths of the
        // projection run for each passing row.
        ProjectionInfo *proj = build(scan, {col(1), row(list_make2(col(1), col(2)))}, scan.desc);
        size_t after_warmup = 0;
        int64 passed = 0;
        for (int i = 0; i < 10000000; i++) {
            ExecClearTuple(scan.slot);
            // The three different periods mix passing and failing rows. Row 5 is (5, 5, 5), and 5
            // + 10 > 5 passes; row 1012 is (12, 4, 1012), and 12 + 8 > 1012 fails.
            scan.slot->tts_values[0] = Int32GetDatum(i % 1000);
            scan.slot->tts_values[1] = Int32GetDatum(i % 7);
            scan.slot->tts_values[2] = Int32GetDatum(i % 1013);
            ExecStoreVirtualTuple(scan.slot);
            // Releases what the previous row allocated, including the row value its projection
            // left in the output slot, so that value must not be read after this point.
            ResetExprContext(scan.econtext);
            if (ExecQual(qual, scan.econtext, false)) {
                ExecProject(proj, nullptr);
                passed++;
            }
            // By now one-time allocations have been made. About nine million rows follow, so a
            // leak of a single byte per row would far exceed the 64 KB allowed below.
            if (i == 1000000)
                after_warmup = heap_in_use();
        }
        // Without a passing row the projection would not have run, and the memory check would say
        // nothing about it.
        EXPECT_GT(passed, 0);
        EXPECT_LT(heap_in_use(), after_warmup + 64 * 1024);
    });
}

} // namespace

namespace {

// Follows the set-up of a plan node in order: result slot, expression context, result type, target
// list states, projection. Later steps use what earlier ones left in the node or the state.
TEST_F(ExecState, PlanNodeSetUpFromTheQueryTupleTable)
{
    in_backend([&] {
        ExecutorState *estate = CreateExecutorState();
        // Nodes and slots made from here on are allocated in the state's query memory and go away
        // with it.
        MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
        Plan *plan = makeNode(Plan);
        plan->targetlist = list_make2(makeTargetEntry(plus(col(1), i4(1)), 1, pstrdup("next"), false),
                                      makeTargetEntry(col(2), 2, pstrdup("b"), false));
        // The plan depends on parameters 1 and 3; the checks of changedParams below rest on this
        // set.
        plan->allParam = bms_add_member(bms_make_singleton(1), 3);
        PlanNodeState *node = makeNode(PlanNodeState);
        node->type = T_ResultNodeState;
        node->plan = plan;
        node->state = estate;
        // The slot has to exist before ExecAssignResultTypeFromTL can give it a descriptor.
        ExecInitResultTupleSlot(estate, node);
        ExecAssignExprContext(estate, node);
        ExecAssignResultTypeFromTL(node);
        EXPECT_EQ(ExecGetResultType(node)->natts, 2);
        EXPECT_STREQ(NameStr(ExecGetResultType(node)->attrs[0]->attname), "next");
        node->targetList = (List *) ExecInitExpr((Expr *) plan->targetlist, node);

        ScanRow input(41, 7, 0);
        // The node reads its input through its own context, so that context is pointed at the
        // test's row: 41 + 1 gives 42, and column 2 gives 7.
        node->exprContext->scanTuple = input.slot;
        ExecAssignProjectionInfo(node, input.desc);
        EXPECT_EQ(values_of(ExecProject(node->projection, nullptr)), "42,7");

        TupleTableSlot *nulls = ExecInitNullTupleSlot(estate, input.desc);
        EXPECT_TRUE(slot_attisnull(nulls, 1) && slot_attisnull(nulls, 3));
        // Both the node's result slot and the all-null slot are registered in the state's tuple
        // table.
        EXPECT_EQ(list_length(estate->tupleTable), 2);

        // Parameter 2 is not in the plan's set {1, 3}, so the change is ignored and the set stays
        // unallocated.
        UpdateChangedParamSet(node, bms_make_singleton(2));
        EXPECT_EQ(node->changedParams, nullptr);
        // Of the changed parameters 2 and 3, the plan depends on 3 alone.
        UpdateChangedParamSet(node, bms_add_member(bms_make_singleton(2), 3));
        EXPECT_TRUE(bms_equal(node->changedParams, bms_make_singleton(3)));
        // Changes add up: 1 joins the 3 already recorded, which makes two members.
        UpdateChangedParamSet(node, bms_make_singleton(1));
        EXPECT_EQ(bms_num_members(node->changedParams), 2);

        ExecFreeExprContext(node);
        EXPECT_EQ(node->exprContext, nullptr);
        EXPECT_EQ(list_length(estate->exprContexts), 1); // still freed with the state
        // The current context must not be the state's own query memory when FreeExecutorState
        // deletes it.
        MemoryContextSwitchTo(old);
        // The slots let go of their rows and descriptors while their memory still exists. With
        // false the slots themselves are left for FreeExecutorState.
        ExecResetTupleTable(estate->tupleTable, false);
        FreeExecutorState(estate);
    });
}

// Target relations are found by their range table number, not by their place in the array: 3 and 5
// sit at positions 0 and 1, and 4 belongs to neither.
TEST_F(ExecState, ResultRelationsByRangeTableNumber)
{
    in_backend([&] {
        ExecutorState *estate = CreateExecutorState();
        ResultRelInfo rels[2];
        RelationData relation{};
        InitResultRelInfo(&rels[0], &relation, 3, 0);
        InitResultRelInfo(&rels[1], &relation, 5, 0);
        EXPECT_EQ(rels[1].type, T_ResultRelInfo);
        EXPECT_EQ(rels[1].relation, &relation);
        // The state just points to this local array, so it must outlive the lookups, and the count
        // has to match the entries that were initialised.
        estate->resultRelations = rels;
        estate->numResultRelations = 2;
        EXPECT_TRUE(ExecRelationIsTargetRelation(estate, 3));
        EXPECT_TRUE(ExecRelationIsTargetRelation(estate, 5));
        EXPECT_FALSE(ExecRelationIsTargetRelation(estate, 4));
        // The relation is zero-initialised and has no indexes, so opening them leaves the count at
        // 0.
        ExecOpenIndices(&rels[0]);
        EXPECT_EQ(rels[0].numIndices, 0);
        FreeExecutorState(estate);
    });
}

} // namespace
