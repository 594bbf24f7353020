/*
 * The window-aggregate node. The child's rows arrive sorted by partition
 * and then by ordering columns; one partition at a time is buffered in a
 * tuple store, read only as far as the positions asked for require, so
 * that rows behind every read pointer's mark can be trimmed. Each row in
 * turn is the current row: the true window functions are called through
 * their WindowObject, the plain aggregates are fed the rows of the current
 * row's frame (incrementally while the frame head stays), and the row is
 * projected through the target list.
 */
#include "corvex.h"

#include "executor/nodeWindowAgg.h"

#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "optimizer/clauses.h"
#include "utils/acl.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"
#include "windowapi.h"

#include <limits>

namespace {

/*
 * pos + offset for a user's offset of any size: past the largest position
 * the sum saturates, which is beyond every partition anyway.
 */
int64 add_offset(int64 pos, int64 offset)
{
    // Both operands are zero or more here, as compute_offset refuses negative offsets, so the sum
    // can only overflow upwards.
    int64 sum;
    if (__builtin_add_overflow(pos, offset, &sum))
        return std::numeric_limits<int64>::max();
    return sum;
}

/* The row offset of a ROWS bound: before (PRECEDING) or after (FOLLOWING) the current row. */
int64 offset_position(int64 currentPos, int64 offset, bool preceding)
{
    // The subtraction cannot overflow for the same reason, but it may go below 0: row 2 with 5
    // PRECEDING gives -3. The frame-bound functions clamp such results.
    return preceding ? currentPos - offset : add_offset(currentPos, offset);
}

/* Whether the two rows agree on the columns; without columns every pair of rows agrees. */
bool rows_match(WindowAggNodeState *winstate, TupleTableSlot *slot1, TupleTableSlot *slot2, int numCols,
                const int16 *colIdx, ResolvedFunction *eqFns)
{
    // Must come before the comparison, because the equality functions are prepared only when there
    // are columns.
    if (numCols == 0)
        return true;
    // The comparison works in tmpContext, not in the output context, whose per-tuple memory
    // already holds results for the current row.
    return execTuplesMatch(slot1, slot2, numCols, colIdx, eqFns, winstate->tmpContext->perTupleMemory);
}

// Peers are rows equal on the ordering columns. Without ordering columns the whole partition is
// one peer group.
bool are_peers(WindowAggNodeState *winstate, TupleTableSlot *slot1, TupleTableSlot *slot2)
{
    WindowAgg *node = (WindowAgg *) winstate->ps.plan;
    return rows_match(winstate, slot1, slot2, node->ordNumCols, node->ordColIdx, winstate->ordEqFns);
}

// Reads the child until the row at pos is stored or the partition ends; -1 asks for the whole
// partition. With 3 rows stored, pos 4 reads two more. The caller must compare pos with
// spooledRows afterwards, since the partition may be shorter.
void spool_tuples(WindowAggNodeState *winstate, int64 pos)
{
    WindowAgg *node = (WindowAgg *) winstate->ps.plan;
    if (winstate->partitionStore == nullptr || winstate->partitionSpooled)
        return;
    /* Once the store has left memory, trimming no longer pays: read the whole partition. */
    if (!tuplestore_in_memory(winstate->partitionStore))
        pos = -1;

    // Callers may be in per-tuple memory, as window functions are. The child must not run there,
    // because what it allocates may have to outlive the current row.
    MemoryContext old = MemoryContextSwitchTo(winstate->ps.exprContext->perQueryMemory);
    while (winstate->spooledRows <= pos || pos == -1) {
        TupleTableSlot *outerslot = ExecProcNode(winstate->ps.outerChild);
        if (TupIsNull(outerslot)) {
            winstate->partitionSpooled = true;
            winstate->morePartitions = false;
            break;
        }
        if (node->partNumCols > 0) {
            bool same = rows_match(winstate, winstate->firstPartSlot, outerslot, node->partNumCols,
                                   node->partColIdx, winstate->partEqFns);
            // Comparison memory is dropped row by row, so a large partition does not accumulate
            // it.
            ResetExprContext(winstate->tmpContext);
            if (!same) {
                // This row has already been taken from the child and opens the next partition. It
                // is kept for begin_partition to store; the old first row is no longer needed once
                // this partition is complete.
                ExecCopySlot(winstate->firstPartSlot, outerslot);
                winstate->partitionSpooled = true;
                winstate->morePartitions = true;
                break;
            }
        }
        tuplestore_puttupleslot(winstate->partitionStore, outerslot);
        winstate->spooledRows++;
    }
    MemoryContextSwitchTo(old);
}

// Sets up the store, the read pointers and the positions for a new partition and stores its first
// row. The previous partition must have been released. With no input the store stays null and the
// partition counts as fully read with 0 rows, which ExecWindowAgg takes as the end.
void begin_partition(WindowAggNodeState *winstate)
{
    winstate->partitionSpooled = false;
    winstate->frameHeadValid = false;
    winstate->frameTailValid = false;
    winstate->spooledRows = 0;
    winstate->currentPos = 0;
    winstate->frameHeadPos = 0;
    // Before the first row, so the first search for a tail starts from the current row.
    winstate->frameTailPos = -1;
    // It may still hold a row read ahead in the previous partition, which would otherwise be added
    // to this partition's aggregates.
    ExecClearTuple(winstate->aggRowSlot);

    // Empty only for the first partition of a scan. Later ones find the row that spool_tuples
    // saved on meeting the boundary.
    if (TupIsNull(winstate->firstPartSlot)) {
        TupleTableSlot *outerslot = ExecProcNode(winstate->ps.outerChild);
        if (TupIsNull(outerslot)) {
            winstate->partitionSpooled = true;
            winstate->morePartitions = false;
            return;
        }
        ExecCopySlot(winstate->firstPartSlot, outerslot);
    }

    winstate->partitionStore = tuplestore_begin_heap(false, false, work_mem);
    /* The current-row pointer never goes back, so rows behind the marks can go. */
    winstate->currentReadPtr = 0;
    // The store's capabilities must be declared while it is still empty; 0 asks for forward
    // reading only.
    tuplestore_set_eflags(winstate->partitionStore, 0);

    if (winstate->numaggs > 0) {
        WindowObjectData *agg_winobj = winstate->aggWindowObject;
        // A frame that starts at the partition's start begins its aggregates once per partition
        // and never returns to earlier rows. It needs no mark, and markPtr stays at -1.
        if (!(winstate->frameOptions & FO_START_UNBOUNDED_PRECEDING))
            agg_winobj->markPtr = tuplestore_alloc_read_pointer(winstate->partitionStore, 0);
        agg_winobj->readPtr = tuplestore_alloc_read_pointer(winstate->partitionStore, ExecFlagBackward);
        // seekPos is the position of the row last read through readPtr, and markPos that of the
        // mark. Both start just before row 0.
        agg_winobj->markPos = -1;
        agg_winobj->seekPos = -1;
        winstate->aggregatedBase = 0;
        winstate->aggregatedUpTo = 0;
    }
    for (int i = 0; i < winstate->numfuncs; i++) {
        PerWindowFuncState *perfunc = &winstate->perFunc[i];
        if (perfunc->plainAgg)
            continue;
        // Each true window function has its own pair of pointers, so its seeks and marks do not
        // disturb those of another.
        WindowObjectData *winobj = perfunc->windowObject;
        winobj->markPtr = tuplestore_alloc_read_pointer(winstate->partitionStore, 0);
        winobj->readPtr = tuplestore_alloc_read_pointer(winstate->partitionStore, ExecFlagBackward);
        winobj->markPos = -1;
        winobj->seekPos = -1;
    }

    // Stored only after the pointers exist, because the backward-reading ones add a requirement
    // that the store accepts only while empty.
    tuplestore_puttupleslot(winstate->partitionStore, winstate->firstPartSlot);
    winstate->spooledRows++;
}

// Drops everything that belongs to one partition. It may be called with no store open, as happens
// at shutdown after the last partition.
void release_partition(WindowAggNodeState *winstate)
{
    // The local memory lies in partContext, reset below. Without clearing the pointers, the next
    // partition would be handed freed memory. Plain aggregates have no window object of their own.
    for (int i = 0; i < winstate->numfuncs; i++) {
        PerWindowFuncState *perfunc = &winstate->perFunc[i];
        if (!perfunc->plainAgg)
            perfunc->windowObject->localMemory = nullptr;
    }
    MemoryContextResetAndDeleteChildren(winstate->partContext);
    // Frees the transition values and the saved results. The next partition's row 0 makes
    // eval_windowaggregates start them afresh, so the old pointers are not used.
    MemoryContextResetAndDeleteChildren(winstate->aggContext);
    if (winstate->partitionStore != nullptr)
        tuplestore_end(winstate->partitionStore);
    winstate->partitionStore = nullptr;
    winstate->partitionSpooled = false;
}

/* Fetches the row at pos of the partition through winobj's read pointer; false when there is none. */
bool window_gettupleslot(WindowObjectData *winobj, int64 pos, TupleTableSlot *slot)
{
    WindowAggNodeState *winstate = winobj->winState;
    if (pos < 0)
        return false;
    // The range test needs the rows read first: until then, pos beyond spooledRows may just mean
    // not yet read.
    spool_tuples(winstate, pos);
    if (pos >= winstate->spooledRows)
        return false;
    // Rows before the mark may already have been trimmed from the store.
    if (pos < winobj->markPos)
        elog(ERROR, "cannot fetch row before WindowObject's mark position");

    // The fetched row must survive per-tuple resets, so it is copied while per-query memory is
    // current.
    MemoryContext old = MemoryContextSwitchTo(winstate->ps.exprContext->perQueryMemory);
    tuplestore_select_read_pointer(winstate->partitionStore, winobj->readPtr);
    /* The pointer sits after seekPos's row: a backward read would return that row again. */
    if (winobj->seekPos == pos) {
        // To read row 4 again with seekPos 4, the pointer first steps to 5, and the backward loop
        // below then returns row 4 and sets seekPos back to 4.
        tuplestore_advance(winstate->partitionStore, true);
        winobj->seekPos++;
    }
    // Each step overwrites the slot, so the last row read is the one wanted: from 7 to 4 it reads
    // 6, 5 and 4.
    while (winobj->seekPos > pos) {
        if (!tuplestore_gettupleslot(winstate->partitionStore, false, true, slot))
            elog(ERROR, "unexpected end of tuplestore");
        winobj->seekPos--;
    }
    // The forward case ends the same way: from 4 to 6 it reads 5 and 6.
    while (winobj->seekPos < pos) {
        if (!tuplestore_gettupleslot(winstate->partitionStore, true, true, slot))
            elog(ERROR, "unexpected end of tuplestore");
        winobj->seekPos++;
    }
    MemoryContextSwitchTo(old);
    return true;
}

bool frame_start_preceding(int frameOptions) { return (frameOptions & FO_START_VALUE_PRECEDING) != 0; }
bool frame_end_preceding(int frameOptions) { return (frameOptions & FO_END_VALUE_PRECEDING) != 0; }

// The default argument is evaluated at the call, so the error names the calling function. The
// abort keeps the promise not to return.
[[noreturn]] void refuse_range_offset(const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "window frame with value offset is not implemented");
    abort();
}

// Tests the row at pos against both bounds of the current row's frame. For RANGE frames slot must
// already hold that row, since it is compared with scanSlot. An unbounded side matches neither
// branch and excludes nothing.
bool row_is_in_frame(WindowAggNodeState *winstate, int64 pos, TupleTableSlot *slot)
{
    int frameOptions = winstate->frameOptions;
    if (frameOptions & FO_START_CURRENT_ROW) {
        // ROWS compares positions alone. In a RANGE frame an earlier row still belongs when it is
        // a peer of the current one.
        if (frameOptions & FO_ROWS) {
            if (pos < winstate->currentPos)
                return false;
        } else if (pos < winstate->currentPos && !are_peers(winstate, slot, winstate->scanSlot)) {
            return false;
        }
    } else if (frameOptions & (FO_START_VALUE_PRECEDING | FO_START_VALUE_FOLLOWING)) {
        if (!(frameOptions & FO_ROWS))
            refuse_range_offset();
        // With the current row at 5 and 2 PRECEDING the bound is 3, so row 2 is out and row 3 is
        // in.
        if (pos < offset_position(winstate->currentPos, winstate->startOffsetValue, frame_start_preceding(frameOptions)))
            return false;
    }

    // The end mirrors the start: RANGE also takes in the later peers of the current row.
    if (frameOptions & FO_END_CURRENT_ROW) {
        if (frameOptions & FO_ROWS) {
            if (pos > winstate->currentPos)
                return false;
        } else if (pos > winstate->currentPos && !are_peers(winstate, slot, winstate->scanSlot)) {
            return false;
        }
    } else if (frameOptions & (FO_END_VALUE_PRECEDING | FO_END_VALUE_FOLLOWING)) {
        if (!(frameOptions & FO_ROWS))
            refuse_range_offset();
        // A bound below 0 excludes every row: at row 1, an end of 3 PRECEDING gives -2 and the
        // frame is empty.
        if (pos > offset_position(winstate->currentPos, winstate->endOffsetValue, frame_end_preceding(frameOptions)))
            return false;
    }
    return true;
}

// Works out the first position of the current row's frame, at most once per row; ExecWindowAgg
// clears the flag when it moves on. Both winobj's read pointer and the contents of slot may change
// on the way, so slot must not hold a row the caller still needs.
void update_frameheadpos(WindowObjectData *winobj, TupleTableSlot *slot)
{
    WindowAggNodeState *winstate = winobj->winState;
    WindowAgg *node = (WindowAgg *) winstate->ps.plan;
    int frameOptions = winstate->frameOptions;
    if (winstate->frameHeadValid)
        return;

    if (frameOptions & FO_START_UNBOUNDED_PRECEDING) {
        winstate->frameHeadPos = 0;
    } else if (frameOptions & FO_START_CURRENT_ROW) {
        // A RANGE frame without ordering columns starts at 0, since every row of the partition is
        // a peer.
        if ((frameOptions & FO_ROWS) || node->ordNumCols == 0) {
            winstate->frameHeadPos = (frameOptions & FO_ROWS) ? winstate->currentPos : 0;
        } else {
            /* The earliest peer of the current row, looking no further back than the previous head. */
            int64 fhprev = winstate->currentPos - 1;
            // Going below the previous head is pointless, as the head never moves back, and also
            // forbidden, as a mark may stand there. With head 3 and current row 6 whose only
            // earlier peer is 5, the loop stops at 4 and the head becomes 5.
            while (fhprev >= winstate->frameHeadPos && window_gettupleslot(winobj, fhprev, slot) &&
                   are_peers(winstate, slot, winstate->scanSlot))
                fhprev--;
            winstate->frameHeadPos = fhprev + 1;
        }
    } else if (frameOptions & (FO_START_VALUE_PRECEDING | FO_START_VALUE_FOLLOWING)) {
        if (!(frameOptions & FO_ROWS))
            refuse_range_offset();
        int64 head = offset_position(winstate->currentPos, winstate->startOffsetValue,
                                     frame_start_preceding(frameOptions));
        // Near the partition's start the frame is cut off: row 2 with 5 PRECEDING starts at 0.
        if (head < 0)
            head = 0;
        else if (head > winstate->currentPos) {
            // A head past the end is set to one beyond the last row, which makes the frame empty.
            // In a partition of 10 rows, row 8 with 5 FOLLOWING gives 13, cut to 10.
            spool_tuples(winstate, head - 1);
            if (head > winstate->spooledRows)
                head = winstate->spooledRows;
        }
        winstate->frameHeadPos = head;
    }
    winstate->frameHeadValid = true;
}

// Counterpart of update_frameheadpos for the last position, which is itself part of the frame. It
// keeps a flag of its own, so a function that needs just one bound does not pay for the other.
void update_frametailpos(WindowObjectData *winobj, TupleTableSlot *slot)
{
    WindowAggNodeState *winstate = winobj->winState;
    WindowAgg *node = (WindowAgg *) winstate->ps.plan;
    int frameOptions = winstate->frameOptions;
    if (winstate->frameTailValid)
        return;

    if (frameOptions & FO_END_UNBOUNDED_FOLLOWING) {
        // The last position is not known until the whole partition has been read.
        spool_tuples(winstate, -1);
        winstate->frameTailPos = winstate->spooledRows - 1;
    } else if (frameOptions & FO_END_CURRENT_ROW) {
        if (frameOptions & FO_ROWS) {
            winstate->frameTailPos = winstate->currentPos;
        } else if (node->ordNumCols == 0) {
            spool_tuples(winstate, -1);
            winstate->frameTailPos = winstate->spooledRows - 1;
        } else {
            /* The last peer of the current row, continuing from the previous tail. */
            int64 ftnext = std::max(winstate->frameTailPos, winstate->currentPos) + 1;
            while (window_gettupleslot(winobj, ftnext, slot) && are_peers(winstate, slot, winstate->scanSlot))
                ftnext++;
            winstate->frameTailPos = ftnext - 1;
        }
    } else if (frameOptions & (FO_END_VALUE_PRECEDING | FO_END_VALUE_FOLLOWING)) {
        if (!(frameOptions & FO_ROWS))
            refuse_range_offset();
        int64 tail = offset_position(winstate->currentPos, winstate->endOffsetValue, frame_end_preceding(frameOptions));
        // -1 means that the frame ends before the first row.
        if (tail < 0)
            tail = -1;
        else if (tail > winstate->currentPos) {
            // Cut to the last row that exists: in a partition of 10 rows, row 8 with 5 FOLLOWING
            // gives 13 and then 9.
            spool_tuples(winstate, tail);
            if (tail >= winstate->spooledRows)
                tail = winstate->spooledRows - 1;
        }
        winstate->frameTailPos = tail;
    }
    winstate->frameTailValid = true;
}

// Calls one true window function for the current row. Its result must last until the row is
// projected, so it is left in the output context's per-tuple memory.
void eval_windowfunction(WindowAggNodeState *winstate, PerWindowFuncState *perfunc, Datum *result, bool *isnull)
{
    MemoryContext old = MemoryContextSwitchTo(winstate->ps.exprContext->perTupleMemory);
    FunctionCallFrame frame;
    // The window object travels as the call's context node, through which the function reaches its
    // partition and arguments.
    InitFunctionCallFrame(frame, &perfunc->function, (int16) perfunc->argCount, perfunc->collation,
                          (Node *) perfunc->windowObject, nullptr);
    /* The arguments are reached through the window object, never through the frame. */
    for (int i = 0; i < perfunc->argCount; i++) {
        frame.args[i] = (Datum) 0;
        frame.arg_nulls[i] = true;
    }
    *result = FunctionCallInvoke(&frame);
    *isnull = frame.is_null;
    // A by-reference result may point into a slot that the next function's fetch overwrites, so
    // anything outside per-tuple memory is copied.
    if (!*isnull && !perfunc->resultTypeByVal && !MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*result)))
        *result = datumCopy(*result, perfunc->resultTypeByVal, perfunc->resultTypeLen);
    MemoryContextSwitchTo(old);
}

// Adds one row to one aggregate. The caller must have set tmpContext's outerTuple to that row, and
// resets the context afterwards.
void advance_windowaggregate(WindowAggNodeState *winstate, PerWindowFuncState *perfunc, PerWindowAggState *peragg)
{
    ExprContext *econtext = winstate->tmpContext;
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    FunctionCallFrame frame;
    // Arguments start at 1, leaving entry 0 for the transition value.
    int i = 1;
    ListItem *lc;
    foreach (lc, perfunc->funcState->argStates) {
        ExprEvalState *argstate = (ExprEvalState *) lfirst(lc);
        frame.args[i] = ExecEvalExpr(argstate, econtext, &frame.arg_nulls[i], nullptr);
        i++;
    }
    MemoryContextSwitchTo(old);
    // The transition value is kept in aggContext, where it outlives the row, while working memory
    // comes from the per-tuple context.
    agg_advance_transition(&peragg->support, &peragg->trans, &frame, perfunc->argCount, (Node *) winstate,
                           winstate->aggContext, econtext->perTupleMemory);
}

// Computes the result so far. The transition state must remain usable afterwards, because the
// following rows may go on adding to it.
void finalize_windowaggregate(WindowAggNodeState *winstate, PerWindowAggState *peragg, Datum *result, bool *isnull)
{
    MemoryContext old = MemoryContextSwitchTo(winstate->ps.exprContext->perTupleMemory);
    agg_finalize(&peragg->support, &peragg->trans, (Node *) winstate, result, isnull);
    MemoryContextSwitchTo(old);
}

// Keeps running totals over rows aggregatedBase up to, but not including, aggregatedUpTo. While
// the head stays, each row adds only what is new in its frame: for a running sum of 10, 20, 30,
// the third row adds 30 to the stored 30. When the head moves, the rows from the new head are
// added again from scratch.
void eval_windowaggregates(WindowAggNodeState *winstate)
{
    WindowObjectData *agg_winobj = winstate->aggWindowObject;
    TupleTableSlot *agg_row_slot = winstate->aggRowSlot;
    ExprContext *econtext = winstate->ps.exprContext;
    int numaggs = winstate->numaggs;

    // Must come first, since the next test compares the new head with the base of the totals.
    update_frameheadpos(agg_winobj, winstate->tempSlot1);

    // Row 0 is tested separately because a new partition's head can equal the base, both being 0,
    // with no aggregate started yet.
    if (winstate->currentPos == 0 || winstate->frameHeadPos != winstate->aggregatedBase) {
        /* The frame head moved: the aggregates start again from it. */
        MemoryContextResetAndDeleteChildren(winstate->aggContext);
        // The reset freed the saved results as well. Marking them null keeps the code at the end
        // from freeing them a second time.
        for (int i = 0; i < numaggs; i++) {
            PerWindowAggState *peragg = &winstate->perWindowAgg[i];
            agg_start_transition(&peragg->support, &peragg->trans, winstate->aggContext);
            peragg->resultValueIsNull = true;
        }
        // The head does not move back, so rows before it can be given up for trimming. The call
        // also brings the read pointer up to the head.
        if (agg_winobj->markPtr >= 0)
            WinSetMarkPosition(agg_winobj, winstate->frameHeadPos);
        // A row read ahead belongs to the old aggregatedUpTo, which changes just below.
        ExecClearTuple(agg_row_slot);
        winstate->aggregatedBase = winstate->frameHeadPos;
        winstate->aggregatedUpTo = winstate->frameHeadPos;
    }

    /* A frame ending at the partition's end or the current row's last peer that holds the current row is complete. */
    if ((winstate->frameOptions & (FO_END_UNBOUNDED_FOLLOWING | FO_END_CURRENT_ROW)) &&
        winstate->aggregatedBase <= winstate->currentPos && winstate->aggregatedUpTo > winstate->currentPos) {
        // The saved results are reused. If rows 3 to 5 are peers, row 3 already added up to 5 and
        // left aggregatedUpTo at 6, so rows 4 and 5 take the same values. In a ROWS frame ending
        // at the current row, aggregatedUpTo is not past a new row, and the loop below runs.
        for (int i = 0; i < numaggs; i++) {
            PerWindowAggState *peragg = &winstate->perWindowAgg[i];
            econtext->aggValues[peragg->funcNo] = peragg->resultValue;
            econtext->aggNulls[peragg->funcNo] = peragg->resultValueIsNull;
        }
        return;
    }

    for (;;) {
        // A row fetched earlier but outside the frame then is still in the slot, and is tested
        // again without another fetch.
        if (TupIsNull(agg_row_slot)) {
            if (!window_gettupleslot(agg_winobj, winstate->aggregatedUpTo, agg_row_slot))
                break;
        }
        // The loop stops with this row left in the slot, since it may enter the frame of a later
        // current row.
        if (!row_is_in_frame(winstate, winstate->aggregatedUpTo, agg_row_slot))
            break;
        winstate->tmpContext->outerTuple = agg_row_slot;
        // All plain aggregates share the node's one frame, so a single pass over its rows feeds
        // them all.
        for (int i = 0; i < winstate->numfuncs; i++) {
            PerWindowFuncState *perfunc = &winstate->perFunc[i];
            if (perfunc->plainAgg)
                advance_windowaggregate(winstate, perfunc, &winstate->perWindowAgg[perfunc->aggNo]);
        }
        // Waits until the last aggregate has used the row, because the arguments were evaluated in
        // this memory.
        ResetExprContext(winstate->tmpContext);
        winstate->aggregatedUpTo++;
        // An empty slot is what makes the next turn fetch the row at the new aggregatedUpTo.
        ExecClearTuple(agg_row_slot);
    }

    for (int i = 0; i < numaggs; i++) {
        PerWindowAggState *peragg = &winstate->perWindowAgg[i];
        // funcNo is the place among all functions, where the target list looks. It differs from
        // the aggregate's own index when true window functions are present.
        Datum *result = &econtext->aggValues[peragg->funcNo];
        bool *isnull = &econtext->aggNulls[peragg->funcNo];
        finalize_windowaggregate(winstate, peragg, result, isnull);
        /* Kept for the following rows whose frame is the same. */
        if (!peragg->support.resultTypeByVal) {
            // The output value lasts only until the next row's reset, so a copy goes into
            // aggContext. The previous copy is freed first, or a long partition would pile up one
            // per row.
            if (!peragg->resultValueIsNull)
                pfree(DatumGetPointer(peragg->resultValue));
            if (!*isnull) {
                MemoryContext old = MemoryContextSwitchTo(winstate->aggContext);
                peragg->resultValue = datumCopy(*result, false, peragg->support.resultTypeLen);
                MemoryContextSwitchTo(old);
            }
        } else {
            peragg->resultValue = *result;
        }
        // Set last, because the code above reads the old flag to learn whether there is a copy to
        // free.
        peragg->resultValueIsNull = *isnull;
    }
}

/* Evaluates a frame offset once per scan; ROWS offsets are row counts that must not be negative. */
int64 compute_offset(const char *routine, WindowAggNodeState *winstate, ExprEvalState *expr, bool start)
{
    // Runs with per-query memory current, because the offset serves the whole scan. start only
    // selects the wording of the errors, and routine the function they name.
    ExprContext *econtext = winstate->ps.exprContext;
    MemoryContext old = MemoryContextSwitchTo(econtext->perQueryMemory);
    bool isnull;
    Datum value = ExecEvalExprSwitchContext(expr, econtext, &isnull, nullptr);
    MemoryContextSwitchTo(old);
    if (isnull)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg(start ? "frame starting offset must not be null" : "frame ending offset must not be null")));
    // The value is read as an int64 only for ROWS, since a RANGE offset may be of another type.
    if (!(winstate->frameOptions & FO_ROWS))
        return 0; /* a value offset, refused where a frame bound needs it */
    int64 offset = DatumGetInt64(value);
    if (offset < 0)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg(start ? "frame starting offset must not be negative"
                                                                    : "frame ending offset must not be negative")));
    return offset;
}

// Checked during initialisation for true window functions and aggregates alike, so a missing
// privilege is reported before any row is read.
void check_execute_right(Oid funcid)
{
    AclResult aclresult = qx_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcid));
}

// The object lasts as long as the node. The -1 values stand until begin_partition allocates
// pointers in each new store.
WindowObjectData *make_window_object(WindowAggNodeState *winstate, List *argStates)
{
    auto *winobj = (WindowObjectData *) newNode(sizeof(WindowObjectData), T_WindowObject);
    winobj->winState = winstate;
    winobj->argStates = argStates;
    winobj->localMemory = nullptr;
    winobj->markPtr = -1;
    winobj->readPtr = -1;
    winobj->markPos = -1;
    winobj->seekPos = -1;
    return winobj;
}

} // namespace

WindowAggNodeState *ExecInitWindowAgg(WindowAgg *node, ExecutorState *estate, int eflags)
{
    WindowAggNodeState *winstate = makeNode(WindowAggNodeState);
    winstate->ps.plan = (Plan *) node;
    winstate->ps.state = estate;

    ExecAssignExprContext(estate, &winstate->ps);
    // Two expression contexts are made. The first becomes tmpContext, for row comparisons and
    // aggregate arguments; the second stays as the node's own and holds the output row's values.
    winstate->tmpContext = winstate->ps.exprContext;
    ExecAssignExprContext(estate, &winstate->ps);
    // partContext holds memory that window functions keep for one partition, and aggContext the
    // aggregates' state, which is also reset whenever the frame head moves.
    winstate->partContext = AllocSetContextCreate(CurrentMemoryContext, "WindowAgg_Partition", ALLOCSET_DEFAULT_SIZES);
    winstate->aggContext = AllocSetContextCreate(CurrentMemoryContext, "WindowAgg_Aggregates", ALLOCSET_DEFAULT_SIZES);

    winstate->scanSlot = ExecInitExtraTupleSlot(estate);
    ExecInitResultTupleSlot(estate, &winstate->ps);
    winstate->firstPartSlot = ExecInitExtraTupleSlot(estate);
    winstate->aggRowSlot = ExecInitExtraTupleSlot(estate);
    winstate->tempSlot1 = ExecInitExtraTupleSlot(estate);
    winstate->tempSlot2 = ExecInitExtraTupleSlot(estate);

    // Initialising the target list with this node as parent gathers its window functions into
    // funcs, numfuncs and numaggs, so it must precede the code below that reads them.
    winstate->ps.targetList = (List *) ExecInitExpr((Expr *) node->plan.targetlist, (PlanNodeState *) winstate);
    winstate->ps.outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    // The working slots all hold rows of the child, so they take its row type, known only once the
    // child is initialised.
    ExecSetSlotDescriptor(winstate->scanSlot, ExecGetResultType(winstate->ps.outerChild));
    TupleDesc scanDesc = winstate->scanSlot->tts_tupleDescriptor;
    ExecSetSlotDescriptor(winstate->firstPartSlot, scanDesc);
    ExecSetSlotDescriptor(winstate->aggRowSlot, scanDesc);
    ExecSetSlotDescriptor(winstate->tempSlot1, scanDesc);
    ExecSetSlotDescriptor(winstate->tempSlot2, scanDesc);
    ExecAssignResultTypeFromTL(&winstate->ps);
    ExecAssignProjectionInfo(&winstate->ps, nullptr);
    winstate->ps.projectingSet = false;

    if (node->partNumCols > 0)
        winstate->partEqFns = execTuplesMatchPrepare(node->partNumCols, node->partOperations);
    if (node->ordNumCols > 0)
        winstate->ordEqFns = execTuplesMatchPrepare(node->ordNumCols, node->ordOperations);

    // These counts still include repeated calls, so they are upper bounds for the arrays. The true
    // numbers are stored after the loop.
    int numfuncs = winstate->numfuncs;
    int numaggs = winstate->numaggs;
    ExprContext *econtext = winstate->ps.exprContext;
    econtext->aggValues = (Datum *) palloc0(sizeof(Datum) * std::max(numfuncs, 1));
    econtext->aggNulls = (bool *) palloc0(sizeof(bool) * std::max(numfuncs, 1));
    winstate->perFunc = (PerWindowFuncState *) palloc0(sizeof(PerWindowFuncState) * std::max(numfuncs, 1));
    winstate->perWindowAgg = (PerWindowAggState *) palloc0(sizeof(PerWindowAggState) * std::max(numaggs, 1));

    int wfuncno = -1;
    int aggno = -1;
    ListItem *lc;
    foreach (lc, winstate->funcs) {
        WindowFuncEvalState *wfuncstate = (WindowFuncEvalState *) lfirst(lc);
        WindowFunc *wfunc = (WindowFunc *) wfuncstate->xprstate.exprNode;
        if (wfunc->winref != node->winref)
            elog(ERROR, "WindowFunc with winref %u assigned to WindowAgg with winref %u", wfunc->winref,
                 node->winref);

        int existing = -1;
        // Equal calls share one entry and are computed once: two copies of the same sum and one
        // rank need 2 entries, not 3. A volatile call keeps its own, since each evaluation may
        // differ.
        if (!contain_volatile_functions((Node *) wfunc)) {
            for (int i = 0; i <= wfuncno; i++) {
                if (equal(wfunc, winstate->perFunc[i].windowFunc)) {
                    existing = i;
                    break;
                }
            }
        }
        if (existing >= 0) {
            // funcNumber tells the target list which entry of aggValues and aggNulls to read.
            wfuncstate->funcNumber = existing;
            continue;
        }
        wfuncstate->funcNumber = ++wfuncno;
        check_execute_right(wfunc->winfnoid);

        PerWindowFuncState *perfunc = &winstate->perFunc[wfuncno];
        perfunc->funcState = wfuncstate;
        perfunc->windowFunc = wfunc;
        perfunc->argCount = list_length(wfunc->args);
        // The lookup data is used for every row, so it goes into per-query memory.
        fmgr_info_cxt(wfunc->winfnoid, &perfunc->function, econtext->perQueryMemory);
        perfunc->function.call_expr = (Node *) wfunc;
        perfunc->collation = wfunc->inputcollid;
        get_typlenbyval(wfunc->wintype, &perfunc->resultTypeLen, &perfunc->resultTypeByVal);
        perfunc->plainAgg = wfunc->winagg;
        if (wfunc->winagg) {
            // aggNo leads from the function to its aggregate state, and funcNo, set below, leads
            // back.
            perfunc->aggNo = ++aggno;
            PerWindowAggState *peragg = &winstate->perWindowAgg[aggno];
            Oid inputTypes[FUNC_MAX_ARGS];
            int nargs = 0;
            ListItem *alc;
            foreach (alc, wfunc->args)
                inputTypes[nargs++] = exprType((Node *) lfirst(alc));
            agg_prepare_support(QX_FUNCNAME_MACRO, &peragg->support, wfunc->winfnoid, inputTypes, nargs, wfunc->wintype,
                                wfunc->inputcollid);
            peragg->funcNo = wfuncno;
            peragg->resultValueIsNull = true;
        } else {
            perfunc->windowObject = make_window_object(winstate, wfuncstate->argStates);
        }
    }
    winstate->numfuncs = wfuncno + 1;
    winstate->numaggs = aggno + 1;
    // The plain aggregates read the same frame together, so one object with one set of pointers
    // serves them. It has no argument states, because advance_windowaggregate evaluates the
    // arguments itself.
    if (winstate->numaggs > 0)
        winstate->aggWindowObject = make_window_object(winstate, NIL);

    winstate->frameOptions = node->frameOptions;
    // Only prepared here; the offsets are evaluated by the first ExecWindowAgg call of each scan.
    winstate->startOffsetExpr = ExecInitExpr((Expr *) node->startOffset, (PlanNodeState *) winstate);
    winstate->endOffsetExpr = ExecInitExpr((Expr *) node->endOffset, (PlanNodeState *) winstate);
    winstate->allFirst = true;
    winstate->partitionSpooled = false;
    winstate->morePartitions = false;
    return winstate;
}

TupleTableSlot *ExecWindowAgg(WindowAggNodeState *winstate)
{
    // Once the input has ended, further calls must not ask the child for more rows.
    if (winstate->allDone)
        return nullptr;
    // A set-returning target list gives several rows for one current row. The rest are returned
    // before moving on, while that row's values are still in place.
    if (winstate->ps.projectingSet) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(winstate->ps.projection, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        winstate->ps.projectingSet = false;
    }

    if (winstate->allFirst) {
        int frameOptions = winstate->frameOptions;
        // Evaluated at run time and again after a rescan, as the offset may depend on a parameter.
        if (frameOptions & (FO_START_VALUE_PRECEDING | FO_START_VALUE_FOLLOWING))
            winstate->startOffsetValue = compute_offset(QX_FUNCNAME_MACRO, winstate, winstate->startOffsetExpr, true);
        if (frameOptions & (FO_END_VALUE_PRECEDING | FO_END_VALUE_FOLLOWING))
            winstate->endOffsetValue = compute_offset(QX_FUNCNAME_MACRO, winstate, winstate->endOffsetExpr, false);
        winstate->allFirst = false;
    }

    ExprContext *econtext = winstate->ps.exprContext;
    for (;;) {
        // A null store means the scan has just begun. In other cases the current row moves on by
        // one and both frame bounds must be worked out again.
        if (winstate->partitionStore == nullptr) {
            begin_partition(winstate);
        } else {
            winstate->currentPos++;
            winstate->frameHeadValid = false;
            winstate->frameTailValid = false;
        }

        spool_tuples(winstate, winstate->currentPos);
        if (winstate->partitionSpooled && winstate->currentPos >= winstate->spooledRows) {
            // Released before the next partition begins, because begin_partition overwrites the
            // store pointer and restarts the positions.
            release_partition(winstate);
            if (winstate->morePartitions) {
                begin_partition(winstate);
                spool_tuples(winstate, winstate->currentPos);
            } else {
                winstate->allDone = true;
                return nullptr;
            }
        }

        // Frees the previous output row's values. This cannot be done earlier, because the caller
        // was still using that row.
        ResetExprContext(econtext);
        // Selected anew for each row, since the functions' fetches leave another read pointer
        // active.
        tuplestore_select_read_pointer(winstate->partitionStore, winstate->currentReadPtr);
        if (!tuplestore_gettupleslot(winstate->partitionStore, true, true, winstate->scanSlot))
            elog(ERROR, "unexpected end of tuplestore");

        for (int i = 0; i < winstate->numfuncs; i++) {
            PerWindowFuncState *perfunc = &winstate->perFunc[i];
            if (!perfunc->plainAgg)
                eval_windowfunction(winstate, perfunc, &econtext->aggValues[i], &econtext->aggNulls[i]);
        }
        if (winstate->numaggs > 0)
            eval_windowaggregates(winstate);

        // Follows all the calls that may have moved marks. The current row is not lost, because
        // scanSlot received a copy.
        tuplestore_trim(winstate->partitionStore);

        // Set again here, because fetching function arguments leaves outerTuple on whichever row
        // was looked at last.
        econtext->outerTuple = winstate->scanSlot;
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(winstate->ps.projection, &isDone);
        // An empty set yields no output for this row, so the loop goes on to the next one.
        if (isDone != ExprEndResult) {
            winstate->ps.projectingSet = (isDone == ExprMultipleResult);
            return result;
        }
    }
}

void ExecEndWindowAgg(WindowAggNodeState *node)
{
    // Must precede freeing perFunc, which it walks through.
    release_partition(node);
    pfree(node->perFunc);
    pfree(node->perWindowAgg);
    ExecClearTuple(node->scanSlot);
    ExecClearTuple(node->firstPartSlot);
    ExecClearTuple(node->aggRowSlot);
    ExecClearTuple(node->tempSlot1);
    ExecClearTuple(node->tempSlot2);
    ExecFreeExprContext(&node->ps);
    // ExecFreeExprContext works on the node's own context, so the second one is put in its place
    // to be freed too.
    node->ps.exprContext = node->tmpContext;
    ExecFreeExprContext(&node->ps);
    MemoryContextDelete(node->partContext);
    MemoryContextDelete(node->aggContext);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanWindowAgg(WindowAggNodeState *node)
{
    node->allDone = false;
    node->ps.projectingSet = false;
    // Makes the next call evaluate the frame offsets again.
    node->allFirst = true;
    release_partition(node);
    ExecClearTuple(node->scanSlot);
    // An empty slot tells begin_partition to take its first row from the child instead of using a
    // saved one.
    ExecClearTuple(node->firstPartSlot);
    ExecClearTuple(node->aggRowSlot);
    ExecClearTuple(node->tempSlot1);
    ExecClearTuple(node->tempSlot2);
    ExprContext *econtext = node->ps.exprContext;
    // Values passed by reference may point into memory that the release has freed.
    memset(econtext->aggValues, 0, sizeof(Datum) * std::max(node->numfuncs, 1));
    memset(econtext->aggNulls, 0, sizeof(bool) * std::max(node->numfuncs, 1));
    // A child with changed parameters is left alone here, as it is rescanned when it is next asked
    // for a row.
    if (node->ps.outerChild->changedParams == nullptr)
        ExecReScan(node->ps.outerChild);
}

/* ---- the window-function interface ---- */

void *WinGetPartitionLocalMemory(WindowObject winobj, Size sz)
{
    Assert(WindowObjectIsValid(winobj));
    // The first call in a partition allocates zeroed memory, and later calls return the same block
    // whatever size they give. A function can therefore recognise a new partition by finding
    // zeros.
    if (winobj->localMemory == nullptr)
        winobj->localMemory = MemoryContextAllocZero(winobj->winState->partContext, sz);
    return winobj->localMemory;
}

int64 WinGetCurrentPosition(WindowObject winobj)
{
    Assert(WindowObjectIsValid(winobj));
    // Positions count from 0 at the start of the partition.
    return winobj->winState->currentPos;
}

int64 WinGetPartitionRowCount(WindowObject winobj)
{
    Assert(WindowObjectIsValid(winobj));
    // The count is known only after the whole partition is read, which also means holding all the
    // rows not yet trimmed.
    spool_tuples(winobj->winState, -1);
    return winobj->winState->spooledRows;
}

// Promises that winobj will not fetch rows before markpos, which lets tuplestore_trim discard
// them. Repeating the same position is allowed.
void WinSetMarkPosition(WindowObject winobj, int64 markpos)
{
    Assert(WindowObjectIsValid(winobj));
    WindowAggNodeState *winstate = winobj->winState;
    if (markpos < winobj->markPos)
        elog(ERROR, "cannot move WindowObject's mark position backward");
    tuplestore_select_read_pointer(winstate->partitionStore, winobj->markPtr);
    while (markpos > winobj->markPos) {
        tuplestore_advance(winstate->partitionStore, true);
        winobj->markPos++;
    }
    tuplestore_select_read_pointer(winstate->partitionStore, winobj->readPtr);
    // The read pointer may not lag behind the mark, where rows can vanish. With seekPos 4 and a
    // mark at 6 it advances twice.
    while (markpos > winobj->seekPos) {
        tuplestore_advance(winstate->partitionStore, true);
        winobj->seekPos++;
    }
}

bool WinRowsArePeers(WindowObject winobj, int64 pos1, int64 pos2)
{
    Assert(WindowObjectIsValid(winobj));
    WindowAggNodeState *winstate = winobj->winState;
    WindowAgg *node = (WindowAgg *) winstate->ps.plan;
    // Without ordering columns the answer comes before the positions are looked at, so a position
    // outside the partition raises no error.
    if (node->ordNumCols == 0)
        return true;
    // Both rows are needed at once, hence two slots. They are fetched through the same read
    // pointer, so neither position may lie before the mark.
    TupleTableSlot *slot1 = winstate->tempSlot1;
    TupleTableSlot *slot2 = winstate->tempSlot2;
    if (!window_gettupleslot(winobj, pos1, slot1))
        elog(ERROR, "specified position is out of window: %ld", (long) pos1);
    if (!window_gettupleslot(winobj, pos2, slot2))
        elog(ERROR, "specified position is out of window: %ld", (long) pos2);
    bool res = are_peers(winstate, slot1, slot2);
    ExecClearTuple(slot1);
    ExecClearTuple(slot2);
    return res;
}

namespace {

// Evaluates an argument as if slot held the current row. outerTuple is left changed, and a
// by-reference result may point into slot, so it holds only until the slot is reused.
Datum eval_argument_on(WindowObject winobj, int argno, TupleTableSlot *slot, bool *isnull)
{
    ExprContext *econtext = winobj->winState->ps.exprContext;
    econtext->outerTuple = slot;
    return ExecEvalExpr((ExprEvalState *) list_nth(winobj->argStates, argno), econtext, isnull, nullptr);
}

Datum row_missing(bool *isnull, bool *isout)
{
    // isout is optional for callers, while isnull must be given.
    if (isout)
        *isout = true;
    *isnull = true;
    return (Datum) 0;
}

/* The mark may not pass the frame head of a RANGE frame, which a later row's frame still needs. */
int64 capped_mark(WindowObject winobj, int64 abs_pos)
{
    WindowAggNodeState *winstate = winobj->winState;
    int frameOptions = winstate->frameOptions;
    // ROWS heads are computed from positions alone, so their marks are not held back. A RANGE head
    // is found by rereading rows from the previous head on: with head 3, a mark asked for at 5 is
    // set at 3.
    if ((frameOptions & FO_RANGE) && !(frameOptions & FO_START_UNBOUNDED_PRECEDING)) {
        // Uses tempSlot2 because the caller's fetched row is still waiting in tempSlot1.
        update_frameheadpos(winobj, winstate->tempSlot2);
        if (abs_pos > winstate->frameHeadPos)
            return winstate->frameHeadPos;
    }
    return abs_pos;
}

} // namespace

// Evaluates an argument on a row chosen relative to the current row, the partition's start or its
// end, ignoring the frame. From the current row at 5, relpos -1 reaches row 4. A position outside
// the partition gives null, with isout set.
Datum WinGetFuncArgInPartition(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark,
                               bool *isnull, bool *isout)
{
    Assert(WindowObjectIsValid(winobj));
    WindowAggNodeState *winstate = winobj->winState;
    int64 abs_pos;
    switch (seektype) {
    case WINDOW_SEEK_CURRENT:
        abs_pos = winstate->currentPos + relpos;
        break;
    case WINDOW_SEEK_HEAD:
        abs_pos = relpos;
        break;
    case WINDOW_SEEK_TAIL:
        spool_tuples(winstate, -1);
        // relpos 0 is the last row and negative values go back from it: with 10 rows, -2 gives
        // position 7.
        abs_pos = winstate->spooledRows - 1 + relpos;
        break;
    default:
        elog(ERROR, "unrecognized window seek type: %d", seektype);
        abs_pos = 0;
    }
    TupleTableSlot *slot = winstate->tempSlot1;
    if (!window_gettupleslot(winobj, abs_pos, slot))
        return row_missing(isnull, isout);
    if (isout)
        *isout = false;
    // Marking waits until the row is fetched. The slot holds a copy, so the argument can still be
    // evaluated once the mark has passed.
    if (set_mark)
        WinSetMarkPosition(winobj, capped_mark(winobj, abs_pos));
    return eval_argument_on(winobj, argno, slot, isnull);
}

// Differs from WinGetFuncArgInPartition in measuring head and tail from the frame and in rejecting
// rows outside it, even ones that exist in the partition.
Datum WinGetFuncArgInFrame(WindowObject winobj, int argno, int relpos, int seektype, bool set_mark, bool *isnull,
                           bool *isout)
{
    Assert(WindowObjectIsValid(winobj));
    WindowAggNodeState *winstate = winobj->winState;
    TupleTableSlot *slot = winstate->tempSlot1;
    int64 abs_pos;
    switch (seektype) {
    case WINDOW_SEEK_CURRENT:
        abs_pos = winstate->currentPos + relpos;
        break;
    case WINDOW_SEEK_HEAD:
        // The slot serves as scratch space while the bound is sought, and the fetch below then
        // overwrites it.
        update_frameheadpos(winobj, slot);
        abs_pos = winstate->frameHeadPos + relpos;
        break;
    case WINDOW_SEEK_TAIL:
        update_frametailpos(winobj, slot);
        abs_pos = winstate->frameTailPos + relpos;
        break;
    default:
        elog(ERROR, "unrecognized window seek type: %d", seektype);
        abs_pos = 0;
    }
    // The order matters: the frame test may compare the slot's contents, so the row must be
    // fetched first. An empty frame ends up here as well, and its rows count as missing.
    if (!window_gettupleslot(winobj, abs_pos, slot) || !row_is_in_frame(winstate, abs_pos, slot))
        return row_missing(isnull, isout);
    if (isout)
        *isout = false;
    if (set_mark)
        WinSetMarkPosition(winobj, capped_mark(winobj, abs_pos));
    return eval_argument_on(winobj, argno, slot, isnull);
}

Datum WinGetFuncArgCurrent(WindowObject winobj, int argno, bool *isnull)
{
    Assert(WindowObjectIsValid(winobj));
    // The current row is always at hand in scanSlot, so no read pointer moves and the mark does
    // not matter.
    return eval_argument_on(winobj, argno, winobj->winState->scanSlot, isnull);
}
