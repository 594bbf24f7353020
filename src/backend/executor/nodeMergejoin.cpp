/*
 * The merge join: both inputs arrive sorted on the merge keys and are walked
 * in step. At the first inner row of a group of equal keys the inner side is
 * marked; each further outer row of the same key restores it and joins the
 * group again. All six join types; right and full joins only when every
 * extra join condition is a constant, because an unmatched inner row must
 * be known unmatched before the inner side moves on.
 */
#include "corvex.h"

#include "executor/nodeMergejoin.h"

#include "executor/execJoin.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/sortsupport.h"

/* One merge clause: its two keys, their current values, and how they compare. */
struct MergeJoinClauseData {
    // Each key expression is evaluated against its own side's row only, by eval_keys; MJCompare
    // then works from the stored values and never looks at the slots.
    ExprEvalState *outerKey;
    ExprEvalState *innerKey;
    // The values are those of the row last evaluated on each side, which in MJ_TESTOUTER is for a
    // moment the marked row and not the current one. Values passed by reference live in that
    // side's per-tuple memory and go stale at the side's next eval_keys.
    Datum outerValue;
    Datum innerValue;
    bool outerIsNull;
    bool innerIsNull;
    SortSupportData ssup; /* collation, descending, nulls first and the comparator */
};

namespace {

// The value is kept in joinState between calls, so it says where the next ExecMergeJoin call
// resumes. A step that can return a row must leave joinState and the matched flags ready for that
// resumption before it returns.
enum MergeJoinStep : int32 {
    MJ_INITIALIZE_OUTER = 1,
    MJ_INITIALIZE_INNER = 2,
    MJ_JOINTUPLES = 3,
    MJ_NEXTOUTER = 4,
    MJ_TESTOUTER = 5,
    MJ_NEXTINNER = 6,
    MJ_SKIP_TEST = 7,
    MJ_SKIPOUTER_ADVANCE = 8,
    MJ_SKIPINNER_ADVANCE = 9,
    MJ_ENDOUTER = 10,
    MJ_ENDINNER = 11,
};

// MATCHABLE means all keys are non-null and may be compared; NONMATCHABLE means this row has a
// null key, so it can only be filled or dropped; ENDOFJOIN means no later row of this side can
// match, either because the input ran out or because a null first key was reached.
enum MJEvalResult { MJEVAL_MATCHABLE = 0, MJEVAL_NONMATCHABLE = 1, MJEVAL_ENDOFJOIN = 2 };

constexpr int BTEqualStrategyNumber = 3;
constexpr int BTLessStrategyNumber = 1;
constexpr int BTGreaterStrategyNumber = 5;
constexpr int16 BTORDER_PROC = 1;
constexpr int16 BTSORTSUPPORT_PROC = 2;

// Builds one entry per merge clause. The four arrays run parallel to the clause list, and the
// order of the clauses is the order of the sort keys: eval_keys treats entry 0 as the leading key
// and MJCompare lets the first difference decide.
MergeJoinClauseData *MJExamineQuals(List *mergeclauses, Oid *mergefamilies, Oid *mergecollations,
                                    int *mergestrategies, bool *mergenullsfirst, PlanNodeState *parent)
{
    int nClauses = list_length(mergeclauses);
    // Zeroed memory matters: the comparator starts out null, and the test further down relies on
    // that to tell whether a sort support function supplied one.
    MergeJoinClauseData *clauses = (MergeJoinClauseData *) palloc0(sizeof(MergeJoinClauseData) * (size_t) nClauses);
    int iClause = 0;
    ListItem *cl;
    foreach (cl, mergeclauses) {
        OpExpr *qual = (OpExpr *) lfirst(cl);
        MergeJoinClauseData *clause = &clauses[iClause];
        Oid opfamily = mergefamilies[iClause];
        int opstrategy = mergestrategies[iClause];

        if (!IsA(qual, OpExpr))
            elog(ERROR, "mergejoin clause is not an OpExpr");
        clause->outerKey = ExecInitExpr((Expr *) linitial(qual->args), parent);
        clause->innerKey = ExecInitExpr((Expr *) lsecond(qual->args), parent);

        clause->ssup.supportContext = CurrentMemoryContext;
        clause->ssup.collation = mergecollations[iClause];
        // The strategy is the sort direction of both inputs. With 5 the comparison is reversed, so
        // 9 counts as sorting before 7 and the walk moves forward through a descending input just
        // as through an ascending one.
        if (opstrategy == BTLessStrategyNumber)
            clause->ssup.reverse = false;
        else if (opstrategy == BTGreaterStrategyNumber)
            clause->ssup.reverse = true;
        else
            elog(ERROR, "unsupported mergejoin strategy %d", opstrategy);
        clause->ssup.nullsFirst = mergenullsfirst[iClause];

        int op_strategy;
        Oid op_lefttype;
        Oid op_righttype;
        // The operator's own left and right types pick the support functions below, so a clause
        // that compares two different types gets the comparator for exactly that pair.
        get_op_opfamily_properties(qual->opno, opfamily, false, &op_strategy, &op_lefttype, &op_righttype);
        if (op_strategy != BTEqualStrategyNumber)
            elog(ERROR, "cannot merge using non-equality operator %u", qual->opno);

        Oid sortfunc = get_opfamily_proc(opfamily, op_lefttype, op_righttype, BTSORTSUPPORT_PROC);
        if (OidIsValid(sortfunc))
            OidFunctionCall1Coll(sortfunc, InvalidOid, PointerGetDatum(&clause->ssup));
        // A sort support function may be absent, or may decline to set a comparator. Either way
        // the ordinary three-way comparison function is wrapped instead, and only when that is
        // missing too is the clause an error.
        if (clause->ssup.comparator == nullptr) {
            Oid cmpfunc = get_opfamily_proc(opfamily, op_lefttype, op_righttype, BTORDER_PROC);
            if (!OidIsValid(cmpfunc))
                elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", BTORDER_PROC, op_lefttype,
                     op_righttype, opfamily);
            PrepareSortSupportComparisonShim(cmpfunc, &clause->ssup);
        }
        iClause++;
    }
    return clauses;
}

/* Evaluates one side's keys of slot into the clauses: whether the row can match, or ends the join. */
MJEvalResult eval_keys(MergeJoinNodeState *mergestate, TupleTableSlot *slot, bool outer)
{
    if (TupIsNull(slot))
        return MJEVAL_ENDOFJOIN;
    // Each side has its own context, so the reset below frees the previous keys of this side while
    // the other side's keys, still needed by MJCompare, stay intact.
    ExprContext *econtext = outer ? mergestate->outerContext : mergestate->innerContext;
    // A side whose unmatched rows are returned must be read to its real end, so a null first key
    // does not end the join for it.
    bool filled = outer ? mergestate->fillOuter : mergestate->fillInner;
    MJEvalResult result = MJEVAL_MATCHABLE;

    ResetExprContext(econtext);
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->perTupleMemory);
    if (outer)
        econtext->outerTuple = slot;
    else
        econtext->innerTuple = slot;

    for (int i = 0; i < mergestate->clauseCount; i++) {
        MergeJoinClauseData *clause = &mergestate->clauses[i];
        bool *isNull = outer ? &clause->outerIsNull : &clause->innerIsNull;
        Datum value = ExecEvalExpr(outer ? clause->outerKey : clause->innerKey, econtext, isNull, nullptr);
        if (outer)
            clause->outerValue = value;
        else
            clause->innerValue = value;
        // Only the first key can end the join. A null in a later key concerns this row alone: (5,
        // null) may be followed by (6, 1), which can match. Once ENDOFJOIN is set, a null in a
        // later key does not turn it back into NONMATCHABLE.
        if (*isNull) {
            /* Nulls sort last on the first key: every row from here on is null there and matches nothing. */
            if (i == 0 && !clause->ssup.nullsFirst && !filled)
                result = MJEVAL_ENDOFJOIN;
            else if (result == MJEVAL_MATCHABLE)
                result = MJEVAL_NONMATCHABLE;
        }
    }
    MemoryContextSwitchTo(oldContext);
    return result;
}

MJEvalResult MJEvalOuterValues(MergeJoinNodeState *mergestate)
{
    return eval_keys(mergestate, mergestate->curOuterSlot, true);
}

// The slot is a parameter, unlike on the outer side, because MJ_TESTOUTER evaluates the marked row
// and then the current inner row again.
MJEvalResult MJEvalInnerValues(MergeJoinNodeState *mergestate, TupleTableSlot *innerslot)
{
    return eval_keys(mergestate, innerslot, false);
}

/* Below 0, 0 or above 0 as the current outer row's keys sort before, with or after the inner row's. */
int MJCompare(MergeJoinNodeState *mergestate)
{
    int result = 0;
    bool nulleqnull = false;
    ExprContext *econtext = mergestate->js.ps.exprContext;
    // This frees what earlier comparisons left behind. The key values themselves are in the outer
    // and inner contexts, so the reset does not touch them.
    ResetExprContext(econtext);
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->perTupleMemory);

    for (int i = 0; i < mergestate->clauseCount; i++) {
        MergeJoinClauseData *clause = &mergestate->clauses[i];
        // Two nulls do not settle the order, so later keys are still compared and a difference
        // there gives the direction. Only if the rest are equal does the pair end as 1, which is
        // not a match.
        if (clause->outerIsNull && clause->innerIsNull) {
            nulleqnull = true;
            continue;
        }
        result = ApplySortComparator(clause->outerValue, clause->outerIsNull, clause->innerValue, clause->innerIsNull,
                                     &clause->ssup);
        if (result != 0)
            break;
    }
    /* Null never equals null, and a constant-false join condition lets no pair join. */
    if (result == 0 && (nulleqnull || mergestate->constFalseJoin))
        result = 1;
    MemoryContextSwitchTo(oldContext);
    // Turning equality into 1 makes MJ_SKIP_TEST advance the inner side. With a constant-false
    // condition, outer 5 against inner 5, 5, 6 gives 1, 1, then below 0: both inner 5s are passed
    // as unmatched, and then the outer 5 is.
    return result;
}

TupleTableSlot *MJFillOuter(MergeJoinNodeState *node)
{
    // Joins the current outer row to an all-null inner row. The result is null when the row does
    // not pass the remaining conditions, so callers return it only if it is set and otherwise go
    // on.
    ExprContext *econtext = node->js.ps.exprContext;
    ResetExprContext(econtext);
    econtext->outerTuple = node->curOuterSlot;
    econtext->innerTuple = node->nullInnerTupleSlot;
    return ExecJoinProjectIfPasses(&node->js.ps);
}

TupleTableSlot *MJFillInner(MergeJoinNodeState *node)
{
    ExprContext *econtext = node->js.ps.exprContext;
    ResetExprContext(econtext);
    econtext->outerTuple = node->nullOuterTupleSlot;
    econtext->innerTuple = node->curInnerSlot;
    return ExecJoinProjectIfPasses(&node->js.ps);
}

/* Every condition is a constant; a false or null one makes no pair join. */
bool check_constant_qual(List *qual, bool *is_const_false)
{
    ListItem *lc;
    // The loop goes on after a false constant, since a non-constant condition later in the list
    // must still make the answer false. An empty list counts as constant and leaves the flag as
    // the caller set it.
    foreach (lc, qual) {
        Const *con = (Const *) lfirst(lc);
        if (con == nullptr || !IsA(con, Const))
            return false;
        if (con->constisnull || !DatumGetBool(con->constvalue))
            *is_const_false = true;
    }
    return true;
}

// The matched flag describes the current row, so it is cleared with each fetch. An unmatched row
// therefore has to be filled before this is called, or it is lost from a left, full or anti join.
void fetch_outer(MergeJoinNodeState *node)
{
    node->curOuterSlot = ExecProcNode(node->js.ps.outerChild);
    node->matchedOuter = false;
}

void fetch_inner(MergeJoinNodeState *node)
{
    node->curInnerSlot = ExecProcNode(node->js.ps.innerChild);
    node->matchedInner = false;
}

void mark_if_extra(MergeJoinNodeState *node)
{
    // This moves only the child's mark and leaves markedTupleSlot alone, so the two can disagree
    // while skipping. MJ_TESTOUTER needs them to agree, and they do: it is reached only after a
    // group was joined, and a group begins with MJ_SKIP_TEST setting both.
    if (node->extraMarks)
        ExecMarkPos(node->js.ps.innerChild);
}

} // namespace

MergeJoinNodeState *ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate, int eflags)
{
    MergeJoinNodeState *mergestate = makeNode(MergeJoinNodeState);
    PlanNodeState *ps = &mergestate->js.ps;
    ExecInitJoinCommon(&mergestate->js, &node->join, estate);
    // Three contexts are in use: these two hold the keys of the current rows, while the node's own
    // is reset for each comparison and each joined pair. Keys kept in the node's context would be
    // freed before they were compared.
    mergestate->outerContext = CreateExprContext(estate);
    mergestate->innerContext = CreateExprContext(estate);
    mergestate->constFalseJoin = false;

    ps->outerChild = ExecInitNode(node->join.plan.lefttree, estate, eflags);
    // The inner child must support mark and restore, because it is read again for each further
    // outer row with the same key. The outer child is only read forward.
    ps->innerChild = ExecInitNode(node->join.plan.righttree, estate, eflags | ExecFlagMark);

    /* A Material inner side can forget the rows behind a mark, so mark whenever nothing behind is needed. */
    mergestate->extraMarks = IsA(node->join.plan.righttree, Material) && (eflags & ExecFlagRewind) == 0;

    ExecInitResultTupleSlot(estate, ps);
    // The marked row needs a slot of its own, since the child's slot moves on with the following
    // fetches while the row is still needed for comparing and joining.
    mergestate->markedTupleSlot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(mergestate->markedTupleSlot, ExecGetResultType(ps->innerChild));

    switch (node->join.jointype) {
    case JoinKind::Inner:
    case JoinKind::Semi:
        mergestate->fillOuter = false;
        mergestate->fillInner = false;
        break;
    case JoinKind::Left:
    // An anti join returns exactly the outer rows without a match, so it fills the outer side like
    // a left join; MJ_JOINTUPLES drops the ones that do match.
    case JoinKind::Anti:
        mergestate->fillOuter = true;
        mergestate->fillInner = false;
        mergestate->nullInnerTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->innerChild));
        break;
    case JoinKind::Right:
        mergestate->fillOuter = false;
        mergestate->fillInner = true;
        mergestate->nullOuterTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->outerChild));
        // Besides refusing non-constant conditions, this records a false or null one in
        // constFalseJoin. MJCompare then reports no equal pair, so every row goes through the
        // unmatched paths.
        if (!check_constant_qual(node->join.joinqual, &mergestate->constFalseJoin))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("RIGHT JOIN is only supported with merge-joinable join conditions")));
        break;
    case JoinKind::Full:
        mergestate->fillOuter = true;
        mergestate->fillInner = true;
        mergestate->nullOuterTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->outerChild));
        mergestate->nullInnerTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->innerChild));
        if (!check_constant_qual(node->join.joinqual, &mergestate->constFalseJoin))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("FULL JOIN is only supported with merge-joinable join conditions")));
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) node->join.jointype);
    }

    ExecInitJoinResult(ps);

    mergestate->clauseCount = list_length(node->mergeclauses);
    mergestate->clauses = MJExamineQuals(node->mergeclauses, node->mergeFamilies, node->mergeCollations,
                                         node->mergeStrategies, node->mergeNullsFirst, ps);

    mergestate->joinState = MJ_INITIALIZE_OUTER;
    mergestate->matchedOuter = false;
    mergestate->matchedInner = false;
    mergestate->curOuterSlot = nullptr;
    mergestate->curInnerSlot = nullptr;
    return mergestate;
}

TupleTableSlot *ExecMergeJoin(MergeJoinNodeState *node)
{
    PlanNodeState *ps = &node->js.ps;
    ExprContext *econtext = ps->exprContext;
    List *joinqual = node->js.joinqual;
    bool doFillOuter = node->fillOuter;
    bool doFillInner = node->fillInner;

    // If the last joined pair is still producing rows from a set in the target list, those come
    // first; the state machine moves on only when there are none left.
    if (TupleTableSlot *result = ExecJoinContinueSet(ps))
        return result;
    ResetExprContext(econtext);

    for (;;) {
        switch (node->joinState) {
        case MJ_INITIALIZE_OUTER:
            fetch_outer(node);
            switch (MJEvalOuterValues(node)) {
            case MJEVAL_MATCHABLE:
                node->joinState = MJ_INITIALIZE_INNER;
                break;
            case MJEVAL_NONMATCHABLE:
                // The state stays the same, so whether or not a filled row is returned, the next
                // pass fetches the next outer row.
                if (doFillOuter)
                    if (TupleTableSlot *result = MJFillOuter(node))
                        return result;
                break;
            case MJEVAL_ENDOFJOIN:
                if (doFillInner) {
                    node->joinState = MJ_ENDOUTER;
                    node->matchedInner = true; /* no inner row has been fetched yet */
                    break;
                }
                return nullptr;
            }
            break;

        case MJ_INITIALIZE_INNER:
            fetch_inner(node);
            switch (MJEvalInnerValues(node, node->curInnerSlot)) {
            case MJEVAL_MATCHABLE:
                node->joinState = MJ_SKIP_TEST;
                break;
            case MJEVAL_NONMATCHABLE:
                // The row just read has a null key and cannot be part of a group, so the mark may
                // move past it.
                mark_if_extra(node);
                if (doFillInner)
                    if (TupleTableSlot *result = MJFillInner(node))
                        return result;
                break;
            case MJEVAL_ENDOFJOIN:
                if (doFillOuter) {
                    node->joinState = MJ_ENDINNER;
                    node->matchedOuter = false; /* the current outer row is not filled yet */
                    break;
                }
                return nullptr;
            }
            break;

        case MJ_JOINTUPLES: {
            // The follow-up step is set before anything can return, so the next call goes on with
            // the next inner row. Semi and anti joins override it below.
            node->joinState = MJ_NEXTINNER;
            ResetExprContext(econtext);
            econtext->outerTuple = node->curOuterSlot;
            econtext->innerTuple = node->curInnerSlot;
            if (joinqual == NIL || ExecQual(joinqual, econtext, false)) {
                // Both rows count as matched once the join condition holds, even if the remaining
                // conditions then reject the pair. A row that had a partner must not come back
                // null-extended.
                node->matchedOuter = true;
                node->matchedInner = true;
                // One match rules the outer row out. matchedOuter is already true, so MJ_NEXTOUTER
                // does not fill it.
                if (node->js.jointype == JoinKind::Anti) {
                    node->joinState = MJ_NEXTOUTER;
                    break;
                }
                // A semi join returns an outer row at most once, so the rest of the inner group is
                // not read for it.
                if (node->js.jointype == JoinKind::Semi)
                    node->joinState = MJ_NEXTOUTER;
                if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                    return result;
            } else {
                ExecJoinCountFiltered(ps, 1);
            }
            break;
        }

        case MJ_NEXTINNER:
            if (doFillInner && !node->matchedInner) {
                // The flag is set before the return because the state is unchanged: the next call
                // re-enters this step and would otherwise return the same row again. The other
                // fill steps do the same.
                node->matchedInner = true;
                if (TupleTableSlot *result = MJFillInner(node))
                    return result;
            }
            fetch_inner(node);
            switch (MJEvalInnerValues(node, node->curInnerSlot)) {
            case MJEVAL_MATCHABLE:
                // On a difference the group is over, and curInnerSlot holds the first row behind
                // it. That row has been read but not handled, and it waits there until
                // MJ_TESTOUTER has dealt with the next outer row.
                node->joinState = MJCompare(node) == 0 ? MJ_JOINTUPLES : MJ_NEXTOUTER;
                break;
            case MJEVAL_NONMATCHABLE:
                // A null key differs from the matchable outer row's key, so it ends the group too.
                // MJ_TESTOUTER later sends this row to MJ_SKIPINNER_ADVANCE, where it is filled if
                // needed.
                node->joinState = MJ_NEXTOUTER;
                break;
            // Without inner filling this is also reached on a row with a null first key. Clearing
            // the slot makes both cases look alike to the later steps, which test it for null.
            case MJEVAL_ENDOFJOIN:
                /* The inner side is done: it must not be fetched from again. */
                node->curInnerSlot = nullptr;
                node->joinState = MJ_NEXTOUTER;
                break;
            }
            break;

        case MJ_NEXTOUTER:
        case MJ_SKIPOUTER_ADVANCE:
            /* After a group the new outer row meets the marked inner row; while skipping, the current one. */
            if (doFillOuter && !node->matchedOuter) {
                node->matchedOuter = true;
                if (TupleTableSlot *result = MJFillOuter(node))
                    return result;
            }
            fetch_outer(node);
            switch (MJEvalOuterValues(node)) {
            case MJEVAL_MATCHABLE:
                // Both labels share this code, and joinState still tells which one was entered.
                // Only after a group may the new row equal the marked key; while skipping, the
                // current inner row is the one to compare with.
                node->joinState = node->joinState == MJ_NEXTOUTER ? MJ_TESTOUTER : MJ_SKIP_TEST;
                break;
            case MJEVAL_NONMATCHABLE:
                // The state is kept, and the fetch left matchedOuter false, so the next pass fills
                // this row if required and then reads another.
                break;
            case MJEVAL_ENDOFJOIN:
                // The current inner row has been read but perhaps not returned, so MJ_ENDOUTER
                // starts with it and matchedInner decides. A null slot means the inner side has
                // run out as well.
                if (doFillInner && !TupIsNull(node->curInnerSlot)) {
                    node->joinState = MJ_ENDOUTER;
                    break;
                }
                return nullptr;
            }
            break;

        case MJ_TESTOUTER: {
            /* The marked row's keys were overwritten by the rows after it: evaluate them again. */
            TupleTableSlot *innerTupleSlot = node->curInnerSlot;
            (void) MJEvalInnerValues(node, node->markedTupleSlot);
            // With outer 5, 5, 7 and inner 5, 5, 6, the first 5 joins both inner rows and reads 6.
            // The second 5 equals the mark, so the inner side is restored and both join again,
            // four pairs in all. Then 7 differs from the marked 5 and is compared with the waiting
            // 6.
            if (MJCompare(node) == 0) {
                ExecRestrPos(ps->innerChild);
                // Restoring only repositions the child, whose next fetch gives the row after the
                // mark. The marked row itself comes from the saved copy.
                node->curInnerSlot = node->markedTupleSlot;
                node->joinState = MJ_JOINTUPLES;
                break;
            }
            // The test above left the marked row's keys in the clauses, so those of the waiting
            // inner row must be put back before MJ_SKIP_TEST compares them. A slot cleared in
            // MJ_NEXTINNER gives ENDOFJOIN here.
            switch (MJEvalInnerValues(node, innerTupleSlot)) {
            case MJEVAL_MATCHABLE:
                node->joinState = MJ_SKIP_TEST;
                break;
            case MJEVAL_NONMATCHABLE:
                node->joinState = MJ_SKIPINNER_ADVANCE;
                break;
            case MJEVAL_ENDOFJOIN:
                if (doFillOuter) {
                    node->joinState = MJ_ENDINNER;
                    break;
                }
                return nullptr;
            }
            break;
        }

        case MJ_SKIP_TEST: {
            int compareResult = MJCompare(node);
            if (compareResult == 0) {
                // Position and row are saved together, before the next inner fetch: the position
                // lets the group be read again, and the copy stands for its first row.
                ExecMarkPos(ps->innerChild);
                ExecCopySlot(node->markedTupleSlot, node->curInnerSlot);
                node->joinState = MJ_JOINTUPLES;
            } else if (compareResult < 0) {
                // The outer row sorts before the current inner row, and later inner rows sort no
                // earlier, so it has no partner left. The opposite case below passes over the
                // inner row for the same reason.
                node->joinState = MJ_SKIPOUTER_ADVANCE;
            } else {
                node->joinState = MJ_SKIPINNER_ADVANCE;
            }
            break;
        }

        case MJ_SKIPINNER_ADVANCE:
            if (doFillInner && !node->matchedInner) {
                node->matchedInner = true;
                if (TupleTableSlot *result = MJFillInner(node))
                    return result;
            }
            // The current inner row sorts before the outer row or has a null key, so it will not
            // be joined again and the mark may pass it. This has to follow the fill, which still
            // reads the row.
            mark_if_extra(node);
            fetch_inner(node);
            switch (MJEvalInnerValues(node, node->curInnerSlot)) {
            case MJEVAL_MATCHABLE:
                node->joinState = MJ_SKIP_TEST;
                break;
            case MJEVAL_NONMATCHABLE:
                break;
            case MJEVAL_ENDOFJOIN:
                // The current outer row is still waiting for a partner when the inner side ends,
                // so MJ_ENDINNER fills it first and then drains the rest.
                if (doFillOuter && !TupIsNull(node->curOuterSlot)) {
                    node->joinState = MJ_ENDINNER;
                    break;
                }
                return nullptr;
            }
            break;

        case MJ_ENDOUTER:
            // With the outer side done, no keys are evaluated any more: each remaining inner row
            // is unmatched, whether its keys are null or not. The end is therefore found from the
            // slot itself.
            if (!node->matchedInner) {
                node->matchedInner = true;
                if (TupleTableSlot *result = MJFillInner(node))
                    return result;
            }
            mark_if_extra(node);
            fetch_inner(node);
            if (TupIsNull(node->curInnerSlot))
                return nullptr;
            break;

        case MJ_ENDINNER:
            // The mirror image for left, full and anti joins: the current outer row is returned
            // unless it was already matched, then all the remaining ones.
            if (!node->matchedOuter) {
                node->matchedOuter = true;
                if (TupleTableSlot *result = MJFillOuter(node))
                    return result;
            }
            fetch_outer(node);
            if (TupIsNull(node->curOuterSlot))
                return nullptr;
            break;

        default:
            elog(ERROR, "unrecognized mergejoin state: %d", node->joinState);
        }
    }
}

void ExecEndMergeJoin(MergeJoinNodeState *node)
{
    ExecFreeExprContext(&node->js.ps);
    ExecClearTuple(node->js.ps.resultSlot);
    ExecClearTuple(node->markedTupleSlot);
    ExecEndNode(node->js.ps.innerChild);
    ExecEndNode(node->js.ps.outerChild);
}

void ExecReScanMergeJoin(MergeJoinNodeState *node)
{
    ExecClearTuple(node->markedTupleSlot);
    // The walk starts over from the first outer row. Fill flags, constFalseJoin and the clauses'
    // comparators depend on the plan alone and are kept; the key values are evaluated again before
    // they are compared.
    node->joinState = MJ_INITIALIZE_OUTER;
    node->matchedOuter = false;
    node->matchedInner = false;
    node->curOuterSlot = nullptr;
    node->curInnerSlot = nullptr;
    // Without this, the next call could carry on with the set of a pair joined before the rescan.
    node->js.ps.projectingSet = false;
    // A child with changed parameters is left alone here, as its next fetch rescans it; doing it
    // now as well would be double work.
    if (node->js.ps.outerChild->changedParams == nullptr)
        ExecReScan(node->js.ps.outerChild);
    if (node->js.ps.innerChild->changedParams == nullptr)
        ExecReScan(node->js.ps.innerChild);
}
