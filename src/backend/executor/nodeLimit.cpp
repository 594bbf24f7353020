/*
 * The Limit node. position counts the child rows fetched (from 1), so the
 * window is the rows with offset < position <= offset + count; the child is
 * never asked for the row after the window's end.
 */
#include "corvex.h"

#include "executor/nodeLimit.h"

#include "executor/executor.h"
#include "nodes/nodeFuncs.h"

namespace {

/* Tells the sorts below how many rows will be read: offset + count, unbounded when that overflows. */
void pass_down_bound(LimitNodeState *node, PlanNodeState *child)
{
    if (IsA(child, SortNodeState)) {
        SortNodeState *sortState = (SortNodeState *) child;
        int64 needed;
        if (node->noCount || __builtin_add_overflow(node->count, node->offset, &needed))
            sortState->bounded = false;
        else {
            sortState->bounded = true;
            sortState->bound = needed;
        }
    } else if (IsA(child, MergeAppendNodeState)) {
        /* A merge reads at most that many rows from each of its inputs. */
        MergeAppendNodeState *merge = (MergeAppendNodeState *) child;
        for (int i = 0; i < merge->childCount; i++)
            pass_down_bound(node, merge->childStates[i]);
    } else if (IsA(child, ResultNodeState)) {
        /* A projection that returns one row per input row passes the count on. */
        if (child->outerChild != nullptr && !expression_returns_set((Node *) child->plan->targetlist))
            pass_down_bound(node, child->outerChild);
    }
}

/* A limit expression's value; a null one is none. */
bool evaluate_limit(ExprEvalState *expr, ExprContext *econtext, int64 *value)
{
    bool isNull;
    Datum val = ExecEvalExprSwitchContext(expr, econtext, &isNull, nullptr);
    if (isNull)
        return false;
    *value = DatumGetInt64(val);
    return true;
}

void recompute_limits(LimitNodeState *node)
{
    ExprContext *econtext = node->ps.exprContext;
    node->offset = 0;
    if (node->offsetExpr != nullptr && evaluate_limit(node->offsetExpr, econtext, &node->offset) &&
        node->offset < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ROW_COUNT_IN_RESULT_OFFSET_CLAUSE),
                        errmsg("OFFSET must not be negative")));
    node->count = 0;
    node->noCount = node->countExpr == nullptr || !evaluate_limit(node->countExpr, econtext, &node->count);
    if (node->noCount)
        node->count = 0;
    else if (node->count < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ROW_COUNT_IN_LIMIT_CLAUSE), errmsg("LIMIT must not be negative")));
    node->position = 0;
    node->subSlot = nullptr;
    node->limitState = LimitRescan;
    pass_down_bound(node, node->ps.outerChild);
}

/* The child's previous row, which must exist inside the window. */
TupleTableSlot *fetch_backward(PlanNodeState *outer, const char *routine = __builtin_FUNCTION())
{
    TupleTableSlot *slot = ExecProcNode(outer);
    if (TupIsNull(slot))
        elog_as(routine, ERROR, "LIMIT subplan failed to run backwards");
    return slot;
}

} // namespace

LimitNodeState *ExecInitLimit(Limit *node, ExecutorState *estate, int eflags)
{
    LimitNodeState *limitstate = makeNode(LimitNodeState);
    PlanNodeState *ps = &limitstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    limitstate->limitState = LimitInitial;

    ExecAssignExprContext(estate, ps);
    limitstate->offsetExpr = ExecInitExpr((Expr *) node->limitOffset, ps);
    limitstate->countExpr = ExecInitExpr((Expr *) node->limitCount, ps);
    ExecInitResultTupleSlot(estate, ps);
    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);
    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;
    return limitstate;
}

TupleTableSlot *ExecLimit(LimitNodeState *node)
{
    bool forward = (ScanDirectionKind) node->ps.state->direction == ScanDirectionKind::Forward;
    PlanNodeState *outer = node->ps.outerChild;
    TupleTableSlot *slot;
    switch (node->limitState) {
    case LimitInitial:
        recompute_limits(node);
        [[fallthrough]];
    case LimitRescan:
        if (!forward)
            return nullptr;
        if (node->count <= 0 && !node->noCount) {
            node->limitState = LimitEmpty;
            return nullptr;
        }
        for (;;) {
            slot = ExecProcNode(outer);
            if (TupIsNull(slot)) {
                node->limitState = LimitEmpty;
                return nullptr;
            }
            node->subSlot = slot;
            if (++node->position > node->offset)
                break;
        }
        node->limitState = LimitInWindow;
        break;
    case LimitEmpty:
        return nullptr;
    case LimitInWindow:
        if (forward) {
            if (!node->noCount && node->position - node->offset >= node->count) {
                node->limitState = LimitWindowEnd;
                return nullptr;
            }
            slot = ExecProcNode(outer);
            if (TupIsNull(slot)) {
                node->limitState = LimitSubplanEnd;
                return nullptr;
            }
            node->subSlot = slot;
            node->position++;
        } else {
            /* Written so that an offset near the largest int64 cannot overflow. */
            if (node->position - 1 <= node->offset) {
                node->limitState = LimitWindowStart;
                return nullptr;
            }
            slot = fetch_backward(outer);
            node->subSlot = slot;
            node->position--;
        }
        break;
    case LimitSubplanEnd:
        if (forward)
            return nullptr;
        /* The child's end is past the window's last row, which comes back first. */
        slot = fetch_backward(outer);
        node->subSlot = slot;
        node->limitState = LimitInWindow;
        break;
    case LimitWindowEnd:
        if (forward)
            return nullptr;
        slot = node->subSlot;
        node->limitState = LimitInWindow;
        break;
    case LimitWindowStart:
        if (!forward)
            return nullptr;
        slot = node->subSlot;
        node->limitState = LimitInWindow;
        break;
    default:
        elog(ERROR, "impossible LIMIT state: %d", (int) node->limitState);
        return nullptr;
    }
    return slot;
}

void ExecEndLimit(LimitNodeState *node)
{
    ExecFreeExprContext(&node->ps);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanLimit(LimitNodeState *node)
{
    /* The new bound reaches a sort below before it is rescanned. */
    recompute_limits(node);
    PlanNodeState *outer = node->ps.outerChild;
    if (outer->changedParams == nullptr)
        ExecReScan(outer);
}
