/*
 * The aggregation node: aggregates over all rows of the child (plain), over
 * runs of equal grouping columns of sorted input (sorted), or over groups
 * collected in an in-memory hash table (hashed). One output row per group,
 * filtered by HAVING and projected through the target list.
 *
 * Transition calls run in a per-input-row context reset after every row;
 * only the state survives, copied into "AggContext" when a by-reference
 * function hands back new memory. A function that returns the pointer it
 * was given grows its state in place without any copy.
 */
#include "corvex.h"

#include "executor/nodeAgg.h"

#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_proc_fn.h"
#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_agg.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/tuplesort.h"
#include "utils/varlena.h"

#include <algorithm>
#include <limits>
#include <cstddef>
#include <vector>

namespace {

// Raises an error unless roleid may execute funcid. Two roles are passed in: initialize_peragg
// checks the aggregate itself for the current user, agg_prepare_support checks the support
// functions for the aggregate's owner.
void check_execute_right(Oid funcid, Oid roleid)
{
    AclResult aclresult = qx_proc_aclcheck(funcid, roleid, ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcid));
}

/* A by-reference value copied into cxt; null and by-value ones pass as they are. */
Datum copy_into(Datum value, bool isnull, bool byval, int16 len, MemoryContext cxt)
{
    if (isnull || byval)
        return value;
    // datumCopy allocates in the current context, hence the switch. agg_advance_transition calls
    // this while in its short-lived per-row context, where a copy of the state would be lost at
    // the next reset.
    MemoryContext old = MemoryContextSwitchTo(cxt);
    Datum copy = datumCopy(value, byval, len);
    MemoryContextSwitchTo(old);
    return copy;
}

} // namespace

// Lets a support function find out whether it runs as part of an aggregate, and in which context
// its state has to live. It relies on the call_context that agg_advance_transition and
// agg_finalize put in the frame. Outside an aggregate it returns 0 and sets the context to null;
// callers that need only the kind may pass a null aggcontext.
int AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext)
{
    Node *cxt = fcinfo->call_context;
    if (cxt && IsA(cxt, AggNodeState)) {
        if (aggcontext)
            *aggcontext = ((AggNodeState *) cxt)->aggContext;
        return AGG_CONTEXT_AGGREGATE;
    }
    if (cxt && IsA(cxt, WindowAggNodeState)) {
        if (aggcontext)
            *aggcontext = ((WindowAggNodeState *) cxt)->aggContext;
        return AGG_CONTEXT_WINDOW;
    }
    if (aggcontext)
        *aggcontext = nullptr;
    return 0;
}

// With 16-byte states, three aggregates give 48 + 16 * 2 = 80 bytes and none gives 48 - 16 = 32.
// The product is negative in the second case, which is why the size is taken as signed int64
// before the final cast.
Size hash_agg_entry_size(int numAggs)
{
    /*
     * The group's entry (first-row pointer and one 16-byte state per aggregate) and 24 bytes of table overhead;
     * with no aggregates the entry is the pointer alone.
     */
    return (Size) (48 + (int64) sizeof(PerGroupState) * (numAggs - 1));
}

Datum aggregate_dummy(QX_FUNCTION_ARGS)
{
    elog(ERROR, "aggregate function %u called as normal function", fcinfo->function ? fcinfo->function->function_oid : InvalidOid);
    // elog at ERROR does not come back; the return only satisfies the declared result type.
    return (Datum) 0;
}

// Looks up the aggregate's catalog rows and fills support with all that the start, advance and
// finalize steps need: the two functions, the type properties of state and result, and the initial
// value. The routine argument is the name under which errors are reported, so that they appear to
// come from the caller.
void agg_prepare_support(const char *routine, AggSupport *support, Oid aggfnoid, const Oid *inputTypes, int numInputs,
                         Oid aggType, Oid inputCollation)
{
    HeapTuple aggTuple = SearchSysCache1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(aggfnoid));
    if (aggTuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for aggregate %u", aggfnoid);
    bool isnull;
    support->transFnOid =
        DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, aggTuple, Anum_qx_aggregate_aggtransfn, &isnull));
    support->finalFnOid =
        DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, aggTuple, Anum_qx_aggregate_aggfinalfn, &isnull));
    Oid aggtranstype =
        DatumGetObjectId(SysCacheGetAttr(AGGREGATE_BY_FUNCTION, aggTuple, Anum_qx_aggregate_aggtranstype, &isnull));
    Datum initText =
        SysCacheGetAttr(AGGREGATE_BY_FUNCTION, aggTuple, Anum_qx_aggregate_agginitval, &support->initValueIsNull);
    // initText may point into the cached tuple, so the string is copied out before
    // ReleaseSysCache. It can be turned into a Datum only later, once the actual state type is
    // known.
    char *initStr = support->initValueIsNull ? nullptr : text_to_cstring(DatumGetTextPP(initText));
    ReleaseSysCache(aggTuple);

    /* The support functions run with the rights of the aggregate's owner. */
    HeapTuple procTuple = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(aggfnoid));
    if (procTuple == nullptr)
        elog_as(routine, ERROR, "cache lookup failed for function %u", aggfnoid);
    Oid aggOwner = DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, procTuple, Anum_qx_proc_proowner, &isnull));
    ReleaseSysCache(procTuple);
    check_execute_right(support->transFnOid, aggOwner);
    if (OidIsValid(support->finalFnOid))
        check_execute_right(support->finalFnOid, aggOwner);

    // A polymorphic state type is replaced by the concrete one implied by the actual inputs. This
    // has to come before the expression trees, the length and by-value lookup and the parsing of
    // the initial value, which all use aggtranstype.
    if (IsPolymorphicType(aggtranstype)) {
        Oid *declaredArgTypes;
        int agg_nargs;
        (void) get_func_signature(aggfnoid, &declaredArgTypes, &agg_nargs);
        aggtranstype = enforce_generic_type_consistency(inputTypes, declaredArgTypes, agg_nargs, aggtranstype, false);
        pfree(declaredArgTypes);
    }

    Expr *transfnexpr;
    Expr *finalfnexpr;
    build_aggregate_fnexprs(inputTypes, numInputs, aggtranstype, aggType, inputCollation, support->transFnOid,
                            support->finalFnOid, &transfnexpr, &finalfnexpr);
    fmgr_info(support->transFnOid, &support->transFn);
    support->transFn.call_expr = (Node *) transfnexpr;
    // Without a final function finalFn is left unset, and agg_finalize tests finalFnOid before it
    // touches finalFn.
    if (OidIsValid(support->finalFnOid)) {
        fmgr_info(support->finalFnOid, &support->finalFn);
        support->finalFn.call_expr = (Node *) finalfnexpr;
    }
    support->inputCollation = inputCollation;
    get_typlenbyval(aggType, &support->resultTypeLen, &support->resultTypeByVal);
    get_typlenbyval(aggtranstype, &support->transTypeLen, &support->transTypeByVal);

    if (initStr != nullptr) {
        Oid typinput;
        Oid typioparam;
        getTypeInputInfo(aggtranstype, &typinput, &typioparam);
        // The catalog keeps the initial value as text, so the input function of the state type
        // parses it. This happens once per aggregate; each group then gets a copy in
        // agg_start_transition.
        support->initValue = OidInputFunctionCall(typinput, initStr, typioparam, -1);
        pfree(initStr);
    } else {
        support->initValue = (Datum) 0;
    }

    /*
     * A strict transition function with no initial value takes the first
     * input as its state, so that input must be usable as one.
     */
    if (support->transFn.is_strict && support->initValueIsNull) {
        // Binary coercible is required because agg_advance_transition stores the input's Datum as
        // the state without any conversion. An aggregate with no inputs could never seed its state
        // this way and is refused as well.
        if (numInputs < 1 || !IsBinaryCoercible(inputTypes[0], aggtranstype))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                        errmsg("aggregate %u needs to have compatible input type and transition type", aggfnoid)));
    }
}

// Puts one aggregate's state at the start of a group. A by-reference initial value is copied for
// each group, since a transition function may change its state in place and agg_advance_transition
// frees replaced states; sharing support->initValue would spoil it for later groups. noTransValue
// means "no input seen yet", which is different from a state that became null through a call.
void agg_start_transition(const AggSupport *support, PerGroupState *pergroup, MemoryContext aggContext)
{
    pergroup->transValue = copy_into(support->initValue, support->initValueIsNull, support->transTypeByVal,
                                     support->transTypeLen, aggContext);
    pergroup->transValueIsNull = support->initValueIsNull;
    pergroup->noTransValue = support->initValueIsNull;
}

namespace {

/*
 * count(*)'s step is int8inc's increment, made without the call; false,
 * with nothing done, for any other step and at the top of the range, where
 * the call is made so that its overflow error stays.
 */
inline bool count_star_step(const AggSupport *support, PerGroupState *pergroup, int argCount)
{
    if (support->transFn.entry_point != int8inc || argCount != 0 || !support->transTypeByVal ||
        pergroup->transValueIsNull || DatumGetInt64(pergroup->transValue) == std::numeric_limits<int64>::max())
        return false;
    pergroup->transValue = Int64GetDatum(DatumGetInt64(pergroup->transValue) + 1);
    return true;
}

} // namespace

// Applies one input row to one state. The caller has put the inputs in frame->args[1..argCount]
// with their null flags; slot 0 is filled here with the state. For a strict function, rows with a
// null input are skipped, the first complete row becomes the state itself, and a state that a call
// has made null is never passed on again. A strict max over null, 4, 7 thus skips the null, seeds
// 4 and makes a single call with (4, 7).
void agg_advance_transition(AggSupport *support, PerGroupState *pergroup, FunctionCallFrame *frame, int argCount,
                            Node *callContext, MemoryContext aggContext, MemoryContext tmpMemory)
{
    if (count_star_step(support, pergroup, argCount))
        return;
    if (support->transFn.is_strict) {
        for (int i = 1; i <= argCount; i++)
            if (frame->arg_nulls[i])
                return;
        if (pergroup->noTransValue) {
            /* The first all-non-null input seeds the state; its type was checked at set-up. */
            pergroup->transValue = copy_into(frame->args[1], false, support->transTypeByVal, support->transTypeLen,
                                             aggContext);
            pergroup->transValueIsNull = false;
            pergroup->noTransValue = false;
            return;
        }
        /* A strict function returned null earlier: the state stays null for the group. */
        if (pergroup->transValueIsNull)
            return;
    }

    // Whatever the function allocates on the way goes to the per-row memory and disappears at the
    // next reset; only the state is carried over to aggContext below.
    MemoryContext old = MemoryContextSwitchTo(tmpMemory);
    InitFunctionCallFrame(*frame, &support->transFn, (int16) (argCount + 1), support->inputCollation, callContext,
                          nullptr);
    frame->args[0] = pergroup->transValue;
    frame->arg_nulls[0] = pergroup->transValueIsNull;
    Datum newVal = FunctionCallInvoke(frame);

    // A changed pointer means the function built a new state, perhaps in per-row memory, so it is
    // copied to aggContext before the old one is freed. The copy comes first because the new value
    // might still refer to the old. With an unchanged pointer nothing may be freed, as old and new
    // state are the same memory.
    if (!support->transTypeByVal && DatumGetPointer(newVal) != DatumGetPointer(pergroup->transValue)) {
        if (!frame->is_null)
            newVal = copy_into(newVal, false, false, support->transTypeLen, aggContext);
        if (!pergroup->transValueIsNull)
            pfree(DatumGetPointer(pergroup->transValue));
    }
    pergroup->transValue = newVal;
    pergroup->transValueIsNull = frame->is_null;
    MemoryContextSwitchTo(old);
}

// Turns a finished state into the aggregate's result, through the final function if there is one
// and as it is otherwise. The state itself is passed as const and is not freed here. The result is
// placed in the context that is current at the call, so the caller has to switch to one that lives
// as long as the output row.
void agg_finalize(AggSupport *support, const PerGroupState *pergroup, Node *callContext, Datum *result, bool *isnull)
{
    if (OidIsValid(support->finalFnOid)) {
        // A strict final function cannot be called with a null state, so its result is null
        // without a call.
        if (support->finalFn.is_strict && pergroup->transValueIsNull) {
            *result = (Datum) 0;
            *isnull = true;
        } else {
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &support->finalFn, 1, support->inputCollation, callContext, nullptr);
            frame.args[0] = pergroup->transValue;
            frame.arg_nulls[0] = pergroup->transValueIsNull;
            *result = FunctionCallInvoke(&frame);
            *isnull = frame.is_null;
        }
    } else {
        *result = pergroup->transValue;
        *isnull = pergroup->transValueIsNull;
    }
    /* The result must outlive the group's state, which the next group resets. */
    if (!*isnull && !support->resultTypeByVal && !MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*result)))
        *result = datumCopy(*result, support->resultTypeByVal, support->resultTypeLen);
}

namespace {

/* The entry of a hashed group: the table's first-row pointer, then one state per aggregate. */
struct AggHashEntryData {
    // The shared part must stay first: lookup_hash_entry and agg_retrieve_hash_table cast the
    // table's entry pointer straight to this type.
    TupleHashEntryData shared;
    PerGroupState pergroup[1];
};

// pergroup is declared with one element but used with numAggs, so the size is counted from its
// offset. sizeof the struct would be right for a single aggregate only. Zero aggregates leave just
// the shared part.
Size hash_entry_size(int numAggs) { return offsetof(AggHashEntryData, pergroup) + numAggs * sizeof(PerGroupState); }

// May be called repeatedly, since the pointer is cleared after the sort is released. The null
// pointer also tells finalize_aggregates that there is no sort to read.
void end_sort(PerAggState *peragg)
{
    if (peragg->sortState != nullptr)
        tuplesort_end(peragg->sortState);
    peragg->sortState = nullptr;
}

// Starts every aggregate for a new group: opens a sort for those with ORDER BY or DISTINCT and
// sets the states to their initial values. The sort hangs on the PerAggState rather than on the
// group, so only one group at a time can be collecting sorted input.
void initialize_aggregates(AggNodeState *aggstate, PerGroupState *pergroup)
{
    for (int aggno = 0; aggno < aggstate->numAggs; aggno++) {
        PerAggState *peragg = &aggstate->perAgg[aggno];
        if (peragg->sortColCount > 0) {
            /* A sort left over from an interrupted run. */
            end_sort(peragg);
            // A single input is sorted as bare datums, which saves forming a tuple per value. The
            // same test on inputCount picks the matching put in advance_aggregates and the
            // matching reader in finalize_aggregates; the three must agree.
            if (peragg->inputCount == 1)
                peragg->sortState = tuplesort_begin_datum(peragg->argDesc->attrs[0]->atttypid, peragg->sortOperators[0],
                                                          peragg->sortCollations[0], peragg->sortNullsFirst[0],
                                                          work_mem, false);
            else
                peragg->sortState = tuplesort_begin_heap(peragg->argDesc, peragg->sortColCount, peragg->sortColumns,
                                                         peragg->sortOperators, peragg->sortCollations,
                                                         peragg->sortNullsFirst, work_mem, false);
        }
        agg_start_transition(&peragg->support, &pergroup[aggno], aggstate->aggContext);
    }
}

void advance_one(AggNodeState *aggstate, PerAggState *peragg, PerGroupState *pergroup, FunctionCallFrame *frame)
{
    agg_advance_transition(&peragg->support, pergroup, frame, peragg->argCount, (Node *) aggstate,
                           aggstate->aggContext, aggstate->tmpContext->perTupleMemory);
}

// Feeds the row in tmpContext->outerTuple to all aggregates of one group. Unsorted aggregates are
// advanced at once; those with a sort only store their inputs, and their transitions run in
// finalize_aggregates. The caller resets the per-row memory afterwards.
void advance_aggregates(AggNodeState *aggstate, PerGroupState *pergroup)
{
    FunctionCallFrame frame;
    for (int aggno = 0; aggno < aggstate->numAggs; aggno++) {
        PerAggState *peragg = &aggstate->perAgg[aggno];
        /* count(*) has nothing to evaluate. */
        if (peragg->inputCount == 0) {
            // The inline step is tried first; advance_one handles a transition other than int8inc,
            // a null state and the count at its upper limit.
            if (!count_star_step(&peragg->support, &pergroup[aggno], peragg->argCount))
                advance_one(aggstate, peragg, &pergroup[aggno], &frame);
            continue;
        }
        TupleTableSlot *slot = ExecProject(peragg->argProjection, nullptr);
        if (peragg->sortColCount > 0) {
            // argCount leaves out the ordering-only columns and can therefore be 0 while a sort
            // exists. At least one column is still extracted, because the datum path below reads
            // tts_values[0].
            slot_getsomeattrs(slot, std::max(peragg->argCount, 1));
            /* Rows a strict function would skip never enter the sort; ordering-only columns do not count. */
            if (peragg->support.transFn.is_strict) {
                bool anynull = false;
                for (int i = 0; i < peragg->argCount; i++)
                    anynull = anynull || slot->tts_isnull[i];
                if (anynull)
                    continue;
            }
            if (peragg->inputCount == 1)
                tuplesort_putdatum(peragg->sortState, slot->tts_values[0], slot->tts_isnull[0]);
            else
                tuplesort_puttupleslot(peragg->sortState, slot);
            continue;
        }
        slot_getsomeattrs(slot, peragg->argCount);
        for (int i = 0; i < peragg->argCount; i++) {
            // Shifted by one, because args[0] belongs to the state.
            frame.args[i + 1] = slot->tts_values[i];
            frame.arg_nulls[i + 1] = slot->tts_isnull[i];
        }
        advance_one(aggstate, peragg, &pergroup[aggno], &frame);
    }
}

/* The sorted single input, duplicates skipped under DISTINCT (two nulls are duplicates). */
/* The equality functions of the integer types, and what they compute. */

inline bool integers_equal(int width, Datum a, Datum b)
{
    switch (width) {
    case 2:
        return DatumGetInt16(a) == DatumGetInt16(b);
    case 4:
        return DatumGetInt32(a) == DatumGetInt32(b);
    default:
        return DatumGetInt64(a) == DatumGetInt64(b);
    }
}

// Runs the transitions of an aggregate with one sorted input. Sorting puts equal values side by
// side, so DISTINCT needs to compare only with the last value passed on: 3, 3, 5, null, null leads
// to steps for 3, 5 and one null. The sort is consumed and ended here, so this can run once per
// group.
void process_ordered_aggregate_single(AggNodeState *aggstate, PerAggState *peragg, PerGroupState *pergroup)
{
    MemoryContext workcontext = aggstate->tmpContext->perTupleMemory;
    bool isDistinct = peragg->distinctColCount > 0;
    bool byval = peragg->inputTypeByVal;
    Datum oldVal = (Datum) 0;
    bool oldIsNull = true;
    bool haveOldVal = false;
    FunctionCallFrame frame;
    /* The integer equalities are compared here, without a call per value. */
    int intEqWidth = 0;
    if (isDistinct) {
        Oid eqfn = peragg->distinctEqFns[0].function_oid;
        // Zero means some other equality function, which is then called through distinctEqFns.
        intEqWidth = eqfn == F_INT4EQ ? 4 : eqfn == F_INT8EQ ? 8 : eqfn == F_INT2EQ ? 2 : 0;
    }

    tuplesort_performsort(peragg->sortState);
    while (tuplesort_getdatum(peragg->sortState, true, &frame.args[1], &frame.arg_nulls[1])) {
        Datum newVal = frame.args[1];
        bool newIsNull = frame.arg_nulls[1];
        // The sorted values are not lost by this reset: they are fetched while the caller's
        // context is current, which is restored at the end of each round. For the same reason
        // by-reference values have to be freed one by one.
        MemoryContextReset(workcontext);
        MemoryContext old = MemoryContextSwitchTo(workcontext);
        if (isDistinct && haveOldVal &&
            ((oldIsNull && newIsNull) ||
             (!oldIsNull && !newIsNull &&
              (intEqWidth != 0 ? integers_equal(intEqWidth, oldVal, newVal)
                               : DatumGetBool(FunctionCall2Coll(&peragg->distinctEqFns[0], InvalidOid, oldVal,
                                                                newVal)))))) {
            // A duplicate is dropped at once, while oldVal stays for the next comparison.
            if (!byval && !newIsNull)
                pfree(DatumGetPointer(newVal));
        } else {
            advance_one(aggstate, peragg, pergroup, &frame);
            // The previous value could not be freed earlier, as the equality test just above still
            // needed it. The last one is freed after the loop.
            if (haveOldVal && !oldIsNull && !byval)
                pfree(DatumGetPointer(oldVal));
            oldVal = newVal;
            oldIsNull = newIsNull;
            haveOldVal = true;
        }
        MemoryContextSwitchTo(old);
    }
    if (haveOldVal && !oldIsNull && !byval)
        pfree(DatumGetPointer(oldVal));
    end_sort(peragg);
}

/* The sorted rows of several inputs; under DISTINCT a row equal to the previous kept one is skipped. */
void process_ordered_aggregate_multi(AggNodeState *aggstate, PerAggState *peragg, PerGroupState *pergroup)
{
    MemoryContext workcontext = aggstate->tmpContext->perTupleMemory;
    int numDistinctCols = peragg->distinctColCount;
    // Two slots take turns under DISTINCT: one receives the next row, the other holds the last row
    // passed on. Without DISTINCT prevSlot is null, hence the checks around the clearing of slot2.
    TupleTableSlot *slot1 = peragg->argSlot;
    TupleTableSlot *slot2 = peragg->prevSlot;
    bool haveOldValue = false;
    FunctionCallFrame frame;

    tuplesort_performsort(peragg->sortState);
    ExecClearTuple(slot1);
    if (slot2 != nullptr)
        ExecClearTuple(slot2);
    while (tuplesort_gettupleslot(peragg->sortState, true, slot1)) {
        slot_getsomeattrs(slot1, peragg->argCount);
        // numDistinctCols is either zero or the full number of sort columns, so the first entries
        // of sortColumns name exactly the columns to compare. Equal rows are neighbours after the
        // sort, which makes one previous row enough.
        if (numDistinctCols == 0 || !haveOldValue ||
            !execTuplesMatch(slot1, slot2, numDistinctCols, peragg->sortColumns, peragg->distinctEqFns,
                             workcontext)) {
            for (int i = 0; i < peragg->argCount; i++) {
                frame.args[i + 1] = slot1->tts_values[i];
                frame.arg_nulls[i + 1] = slot1->tts_isnull[i];
            }
            advance_one(aggstate, peragg, pergroup, &frame);
            if (numDistinctCols > 0) {
                // Swapping the pointers keeps the row just used as the previous one without
                // copying it. The next fetch then overwrites the older slot. Skipped duplicates do
                // not swap, so the comparison row stays in place.
                std::swap(slot1, slot2);
                haveOldValue = true;
            }
        }
        if (numDistinctCols == 0)
            MemoryContextReset(workcontext);
    }
    ExecClearTuple(slot1);
    if (slot2 != nullptr)
        ExecClearTuple(slot2);
    end_sort(peragg);
}

// Completes the states of one group, first running the transitions held back in sorts, then
// computing the results into econtext->aggValues and aggNulls. HAVING and the target list read the
// aggregates from there, so this has to precede project_group.
void finalize_aggregates(AggNodeState *aggstate, PerGroupState *pergroup)
{
    ExprContext *econtext = aggstate->ps.exprContext;
    for (int aggno = 0; aggno < aggstate->numAggs; aggno++) {
        PerAggState *peragg = &aggstate->perAgg[aggno];
        if (peragg->sortState != nullptr) {
            if (peragg->inputCount == 1)
                process_ordered_aggregate_single(aggstate, peragg, &pergroup[aggno]);
            else
                process_ordered_aggregate_multi(aggstate, peragg, &pergroup[aggno]);
        }
        // Results go to the output context's per-tuple memory. It is reset only when the next
        // group is begun, so they stay valid while the caller uses the returned row.
        MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
        agg_finalize(&peragg->support, &pergroup[aggno], (Node *) aggstate, &econtext->aggValues[aggno],
                     &econtext->aggNulls[aggno]);
        MemoryContextSwitchTo(old);
    }
}

/* HAVING, then the projection; null when the group is filtered out or projects to no row. */
TupleTableSlot *project_group(AggNodeState *aggstate)
{
    ExprContext *econtext = aggstate->ps.exprContext;
    // Columns outside the aggregates are read from scanSlot, which holds the group's first row.
    // The callers must have loaded or cleared it by now.
    econtext->outerTuple = aggstate->scanSlot;
    if (ExecQual(aggstate->ps.qual, econtext, false)) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(aggstate->ps.projection, &isDone);
        if (isDone != ExprEndResult) {
            // A set-returning target list can give several rows for one group. The flag makes
            // ExecAgg continue this projection before it turns to the next group.
            aggstate->ps.projectingSet = (isDone == ExprMultipleResult);
            return result;
        }
    } else if (aggstate->ps.instrumentation != nullptr) {
        aggstate->ps.instrumentation->nfiltered1 += 1;
    }
    return nullptr;
}

// Plain and sorted strategies: reads the child until the group ends, then finalizes and projects
// it, repeating while HAVING rejects groups. The end of a sorted group shows only when the first
// row of the next one arrives, so that row is kept in nextGroupFirst across calls. For keys 1, 1,
// 2 the first call reads all three rows, returns group 1 and keeps the row with 2.
TupleTableSlot *agg_retrieve_direct(AggNodeState *aggstate)
{
    Agg *node = (Agg *) aggstate->ps.plan;
    ExprContext *econtext = aggstate->ps.exprContext;
    ExprContext *tmpcontext = aggstate->tmpContext;
    PlanNodeState *outerPlan = aggstate->ps.outerChild;
    TupleTableSlot *firstSlot = aggstate->scanSlot;

    while (!aggstate->aggDone) {
        // True only before the first group; afterwards a missing next row goes together with
        // aggDone, which ends the outer loop.
        if (aggstate->nextGroupFirst == nullptr) {
            TupleTableSlot *outerslot = ExecProcNode(outerPlan);
            if (TupIsNull(outerslot)) {
                aggstate->aggDone = true;
                /* Only the plain strategy answers empty input, with one row of initial values. */
                if (node->aggstrategy != AggregateStrategy::Plain)
                    return nullptr;
            } else {
                aggstate->nextGroupFirst = ExecCopySlotTuple(outerslot);
            }
        }

        // The previous output row and the previous states are given up here, not after the
        // projection, because the caller may still be reading the returned slot until it asks for
        // another.
        ResetExprContext(econtext);
        MemoryContextResetAndDeleteChildren(aggstate->aggContext);
        initialize_aggregates(aggstate, aggstate->perGroup);

        if (aggstate->nextGroupFirst != nullptr) {
            // The slot takes over the tuple and frees it later, which is why nextGroupFirst is
            // cleared. Otherwise ExecReScanAgg would free it a second time.
            ExecStoreTuple(aggstate->nextGroupFirst, firstSlot, 0, true);
            aggstate->nextGroupFirst = nullptr;
            tmpcontext->outerTuple = firstSlot;
            for (;;) {
                advance_aggregates(aggstate, aggstate->perGroup);
                // Done before the next fetch, so that the memory used by argument expressions and
                // transition calls does not grow with the number of rows in the group.
                ResetExprContext(tmpcontext);
                TupleTableSlot *outerslot = ExecProcNode(outerPlan);
                if (TupIsNull(outerslot)) {
                    aggstate->aggDone = true;
                    break;
                }
                tmpcontext->outerTuple = outerslot;
                if (node->aggstrategy == AggregateStrategy::Sorted &&
                    !execTuplesMatch(firstSlot, outerslot, node->numCols, node->grpColIdx, aggstate->groupEqFns,
                                     tmpcontext->perTupleMemory)) {
                    // The child's slot will be reused by its next call, so the row is copied.
                    aggstate->nextGroupFirst = ExecCopySlotTuple(outerslot);
                    break;
                }
            }
        } else {
            // Empty input under the plain strategy: there is no first row, and the slot must not
            // show one from an earlier run.
            ExecClearTuple(firstSlot);
        }

        finalize_aggregates(aggstate, aggstate->perGroup);
        if (TupleTableSlot *result = project_group(aggstate))
            return result;
    }
    return nullptr;
}

/* The input columns the output reads (outside aggregates) and the grouping columns, highest first. */
List *find_hash_columns(AggNodeState *aggstate)
{
    Agg *node = (Agg *) aggstate->ps.plan;
    std::vector<int> cols(node->grpColIdx, node->grpColIdx + node->numCols);
    for (Node *part : {(Node *) node->plan.targetlist, (Node *) node->plan.qual}) {
        // Aggregates come back whole in this list, without a descent into their arguments, so IsA
        // filters them out below. Columns used only inside aggregates need not be kept with the
        // group.
        List *vars = pull_var_clause(part, PVC_INCLUDE_AGGREGATES, PVC_RECURSE_PLACEHOLDERS);
        ListItem *lc;
        foreach (lc, vars) {
            if (IsA(lfirst(lc), Var))
                cols.push_back(((Var *) lfirst(lc))->varattno);
        }
    }
    // Grouping by column 2 while the output reads 5 and 2 gives the list 5, 2. The highest number
    // first lets lookup_hash_entry learn from one element how many attributes to extract.
    std::sort(cols.begin(), cols.end(), std::greater<int>());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    List *result = NIL;
    for (int col : cols)
        result = lappend_int(result, col);
    return result;
}

// The table lives in aggContext, so resetting that context discards entries and states together; a
// new table must be built before further use. The planner's group estimate is raised to at least
// 1.
void build_hash_table(AggNodeState *aggstate, int numAggs)
{
    Agg *node = (Agg *) aggstate->ps.plan;
    aggstate->hashTable = BuildTupleHashTable(node->numCols, node->grpColIdx, aggstate->groupEqFns,
                                              aggstate->groupHashFns, std::max<long>(node->numGroups, 1),
                                              hash_entry_size(numAggs), aggstate->aggContext,
                                              aggstate->tmpContext->perTupleMemory);
}

/*
 * The group of the input row, created (with its aggregates started) when
 * new. hashCols are the hashColumns numbers (from 0), highest first.
 */
AggHashEntryData *lookup_hash_entry(AggNodeState *aggstate, TupleTableSlot *inputslot, const int *hashCols,
                                    int nHashCols)
{
    TupleTableSlot *hashslot = aggstate->hashSlot;
    // Set up on the first row only. Columns not in hashCols stay null for good, so the first rows
    // saved in the table do not carry values nobody reads.
    if (hashslot->tts_tupleDescriptor == nullptr) {
        ExecSetSlotDescriptor(hashslot, inputslot->tts_tupleDescriptor);
        ExecStoreAllNullTuple(hashslot);
    }
    // hashCols[0] is the largest column. With hashCols 4, 1 the input needs five valid attributes,
    // and one call extracts them all, unless they are already there.
    if (nHashCols > 0 && inputslot->tts_nvalid <= hashCols[0])
        slot_getsomeattrs(inputslot, hashCols[0] + 1);
    for (int i = 0; i < nHashCols; i++) {
        int varNumber = hashCols[i];
        hashslot->tts_values[varNumber] = inputslot->tts_values[varNumber];
        hashslot->tts_isnull[varNumber] = inputslot->tts_isnull[varNumber];
    }
    bool isnew;
    auto *entry = (AggHashEntryData *) LookupTupleHashEntry(aggstate->hashTable, hashslot, &isnew);
    // A new entry's states must be started before any row is applied. An existing group keeps what
    // it has collected.
    if (isnew)
        initialize_aggregates(aggstate, entry->pergroup);
    return entry;
}

/*
 * Whether every aggregate is a plain count(*): no argument, no ordering or
 * DISTINCT input, the built-in int8inc as its transition and a by-value
 * state. A group's counts can then be advanced inline.
 */
bool only_plain_counts(AggNodeState *aggstate)
{
    // With no aggregates at all the answer is true, and the inline loop then simply has nothing to
    // do.
    for (int aggno = 0; aggno < aggstate->numAggs; aggno++) {
        const PerAggState *peragg = &aggstate->perAgg[aggno];
        if (peragg->inputCount != 0 || peragg->sortColCount != 0 || peragg->distinctColCount != 0 ||
            peragg->support.transFn.entry_point != int8inc || !peragg->support.transTypeByVal)
            return false;
    }
    return true;
}

/*
 * advance_aggregates for plain counts: what int8inc computes, without the
 * call. A null state (which int8inc, being strict, leaves alone) and the
 * count that would overflow go through the transition call, so that they
 * end as they would there, the overflow with its error.
 */
/* The transition call of one plain count, for the states the inline step leaves to it. */
__attribute__((noinline)) void advance_plain_count_by_call(AggNodeState *aggstate, int aggno, PerGroupState *state)
{
    // Kept out of line so that the argument frame does not burden the stack of the common inline
    // path.
    FunctionCallFrame frame;
    advance_one(aggstate, &aggstate->perAgg[aggno], state, &frame);
}

// Requires only_plain_counts to have returned true, since the state is treated as a by-value int64
// without looking at its type or function.
inline void advance_plain_counts(AggNodeState *aggstate, PerGroupState *pergroup)
{
    for (int aggno = 0; aggno < aggstate->numAggs; aggno++) {
        PerGroupState *state = &pergroup[aggno];
        if (likely(!state->transValueIsNull && !state->noTransValue &&
                   DatumGetInt64(state->transValue) < std::numeric_limits<int64>::max()))
            state->transValue = Int64GetDatum(DatumGetInt64(state->transValue) + 1);
        else
            advance_plain_count_by_call(aggstate, aggno, state);
    }
}

// Reads the whole child before any group can be returned, since a later row may belong to any
// group. Each row is matched to its entry and advances the states stored there; the child is not
// read again unless ExecReScanAgg discards the table.
void agg_fill_hash_table(AggNodeState *aggstate)
{
    ExprContext *tmpcontext = aggstate->tmpContext;
    const bool plainCounts = only_plain_counts(aggstate);
    /* The hash columns as an array for the per-row copy; the list is never empty (it has the grouping columns). */
    std::vector<int> hashCols;
    ListItem *lc;
    foreach (lc, aggstate->hashColumns)
        hashCols.push_back(lfirst_int(lc) - 1);
    MemoryContext perTuple = tmpcontext->perTupleMemory;
    for (;;) {
        TupleTableSlot *outerslot = ExecProcNode(aggstate->ps.outerChild);
        if (TupIsNull(outerslot))
            break;
        tmpcontext->outerTuple = outerslot;
        AggHashEntryData *entry = lookup_hash_entry(aggstate, outerslot, hashCols.data(), (int) hashCols.size());
        if (plainCounts)
            advance_plain_counts(aggstate, entry->pergroup);
        else
            advance_aggregates(aggstate, entry->pergroup);
        /* What a reset does to a context that nothing used since the last one: nothing. */
        if (!perTuple->isReset || perTuple->firstchild != nullptr)
            MemoryContextReset(perTuple);
    }
    aggstate->tableFilled = true;
    // The scan starts only after the last insertion. ExecReScanAgg can start it again on the same
    // table.
    InitTupleHashIterator(aggstate->hashTable, aggstate->hashIterator);
}

// Walks the filled table and returns one projected row per group that passes HAVING. The groups
// come in table order, not in order of their keys.
TupleTableSlot *agg_retrieve_hash_table(AggNodeState *aggstate)
{
    ExprContext *econtext = aggstate->ps.exprContext;
    while (!aggstate->aggDone) {
        auto *entry = (AggHashEntryData *) ScanTupleHashTable(aggstate->hashIterator);
        if (entry == nullptr) {
            aggstate->aggDone = true;
            return nullptr;
        }
        ResetExprContext(econtext);
        // The stored row stands in for the group's input when grouping columns are read. The slot
        // must not free it, hence false: it belongs to the table.
        ExecStoreMinimalTuple(entry->shared.firstRow, aggstate->scanSlot, false);
        finalize_aggregates(aggstate, entry->pergroup);
        if (TupleTableSlot *result = project_group(aggstate))
            return result;
    }
    return nullptr;
}

/* The type of an aggregate's only argument entry. */
Oid inputTypesAll(Aggref *aggref) { return exprType((Node *) ((TargetEntry *) linitial(aggref->args))->expr); }

/*
 * Fills one PerAggState for aggref, a step of ExecInitAgg whose errors it
 * raises; the execute right on the aggregate is the current user's.
 */
void initialize_peragg(AggNodeState *aggstate, PerAggState *peragg, AggrefEvalState *aggrefstate)
{
    Aggref *aggref = (Aggref *) aggrefstate->xprstate.exprNode;
    peragg->refState = aggrefstate;
    peragg->aggref = aggref;
    // inputCount includes ordering-only columns, argCount does not. For an aggregate f(a ORDER BY
    // b) they are 2 and 1: the sort needs both columns, the transition gets only the first.
    peragg->inputCount = list_length(aggref->args);

    Oid inputTypes[FUNC_MAX_ARGS];
    int argCount = 0;
    ListItem *lc;
    foreach (lc, aggref->args) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        if (!tle->resjunk)
            inputTypes[argCount++] = exprType((Node *) tle->expr);
    }
    peragg->argCount = argCount;

    HeapTuple aggTuple = SearchSysCache1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(aggref->aggfnoid));
    // Checked before the execute right, so an unknown aggregate is reported as such.
    if (aggTuple == nullptr)
        elog_as("ExecInitAgg", ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
    ReleaseSysCache(aggTuple);
    check_execute_right(aggref->aggfnoid, GetUserId());

    agg_prepare_support("ExecInitAgg", &peragg->support, aggref->aggfnoid, inputTypes, argCount, aggref->aggtype,
                        aggref->inputcollid);

    peragg->argDesc = ExecTypeFromTL(aggref->args, false);
    peragg->argSlot = ExecInitExtraTupleSlot(aggstate->ps.state);
    ExecSetSlotDescriptor(peragg->argSlot, peragg->argDesc);
    // The arguments are evaluated in tmpContext, whose memory is reset after each input row, and
    // land in argSlot, from where advance_aggregates passes them on or stores them in a sort.
    peragg->argProjection = ExecBuildProjectionInfo(aggrefstate->argStates, aggstate->tmpContext, peragg->argSlot,
                                                    nullptr);

    // One sort serves both clauses; where DISTINCT is present its list is used, and all of its
    // columns take part in the duplicate test.
    List *sortlist = aggref->aggdistinct != NIL ? aggref->aggdistinct : aggref->aggorder;
    peragg->sortColCount = list_length(sortlist);
    peragg->distinctColCount = aggref->aggdistinct != NIL ? peragg->sortColCount : 0;
    if (peragg->sortColCount == 0)
        return;
    if (peragg->inputCount == 1)
        get_typlenbyval(inputTypesAll(aggref), &peragg->inputTypeLen, &peragg->inputTypeByVal);
    else if (peragg->distinctColCount > 0) {
        // Needed only for comparing whole rows. Other aggregates leave prevSlot null, which
        // process_ordered_aggregate_multi expects.
        peragg->prevSlot = ExecInitExtraTupleSlot(aggstate->ps.state);
        ExecSetSlotDescriptor(peragg->prevSlot, peragg->argDesc);
    }
    int n = peragg->sortColCount;
    peragg->sortColumns = (int16 *) palloc(sizeof(int16) * n);
    peragg->sortOperators = (Oid *) palloc(sizeof(Oid) * n);
    peragg->sortCollations = (Oid *) palloc(sizeof(Oid) * n);
    peragg->sortNullsFirst = (bool *) palloc(sizeof(bool) * n);
    Oid *eqops = (Oid *) palloc(sizeof(Oid) * n);
    int i = 0;
    foreach (lc, sortlist) {
        SortGroupClause *sortcl = (SortGroupClause *) lfirst(lc);
        TargetEntry *tle = get_sortgroupclause_tle(sortcl, aggref->args);
        // The sort runs on rows built from aggref->args, so the key is the entry's position there,
        // not a column of the child's row.
        peragg->sortColumns[i] = tle->resno;
        peragg->sortOperators[i] = sortcl->sortop;
        peragg->sortCollations[i] = exprCollation((Node *) tle->expr);
        peragg->sortNullsFirst[i] = sortcl->nulls_first;
        eqops[i] = sortcl->eqop;
        i++;
    }
    if (peragg->distinctColCount > 0)
        peragg->distinctEqFns = execTuplesMatchPrepare(n, eqops);
    pfree(eqops);
}

} // namespace

// Builds the run-time state. The order matters: the expressions are initialized before numAggs and
// aggRefs are used, the child before the slot types are taken from it, and the arrays are
// allocated before the loop fills them. No input is read here.
AggNodeState *ExecInitAgg(Agg *node, ExecutorState *estate, int eflags)
{
    AggNodeState *aggstate = makeNode(AggNodeState);
    aggstate->ps.plan = (Plan *) node;
    aggstate->ps.state = estate;

    ExecAssignExprContext(estate, &aggstate->ps);
    // Two contexts are needed because their memory is reset at different times: tmpContext after
    // each input row, the second one, left in ps.exprContext, once per output group.
    aggstate->tmpContext = aggstate->ps.exprContext;
    ExecAssignExprContext(estate, &aggstate->ps);
    aggstate->aggContext = AllocSetContextCreate(CurrentMemoryContext, "AggContext", ALLOCSET_DEFAULT_SIZES);

    aggstate->scanSlot = ExecInitExtraTupleSlot(estate);
    ExecInitResultTupleSlot(estate, &aggstate->ps);

    aggstate->ps.targetList = (List *) ExecInitExpr((Expr *) node->plan.targetlist, (PlanNodeState *) aggstate);
    aggstate->ps.qual = (List *) ExecInitExpr((Expr *) node->plan.qual, (PlanNodeState *) aggstate);

    // A hashed node can repeat its output from the table, so the child need not be prepared for
    // rewinding on its account.
    if (node->aggstrategy == AggregateStrategy::Hashed)
        eflags &= ~ExecFlagRewind;
    aggstate->ps.outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    ExecSetSlotDescriptor(aggstate->scanSlot, ExecGetResultType(aggstate->ps.outerChild));
    ExecAssignResultTypeFromTL(&aggstate->ps);
    ExecAssignProjectionInfo(&aggstate->ps, nullptr);
    aggstate->ps.projectingSet = false;

    if (node->numCols > 0) {
        if (node->aggstrategy == AggregateStrategy::Hashed)
            execTuplesHashPrepare(node->numCols, node->grpOperators, &aggstate->groupEqFns, &aggstate->groupHashFns);
        else
            aggstate->groupEqFns = execTuplesMatchPrepare(node->numCols, node->grpOperators);
    }

    // Here numAggs still counts references, duplicates included, which makes it an upper limit for
    // the loop below. At least one element is allocated when there are no aggregates.
    int numRefs = std::max(aggstate->numAggs, 1);
    ExprContext *econtext = aggstate->ps.exprContext;
    econtext->aggValues = (Datum *) palloc0(sizeof(Datum) * numRefs);
    econtext->aggNulls = (bool *) palloc0(sizeof(bool) * numRefs);
    aggstate->perAgg = (PerAggState *) palloc0(sizeof(PerAggState) * numRefs);
    if (node->aggstrategy == AggregateStrategy::Hashed) {
        /* Sized by the references found; a rescan rebuilds it for the distinct aggregates. */
        aggstate->hashSlot = ExecInitExtraTupleSlot(estate);
        build_hash_table(aggstate, aggstate->numAggs);
        aggstate->tableFilled = false;
        aggstate->hashColumns = find_hash_columns(aggstate);
        aggstate->hashIterator = (TupleHashIterator *) palloc0(sizeof(TupleHashIterator));
    } else {
        aggstate->perGroup = (PerGroupState *) palloc0(sizeof(PerGroupState) * numRefs);
    }

    int aggno = -1;
    ListItem *lc;
    foreach (lc, aggstate->aggRefs) {
        AggrefEvalState *aggrefstate = (AggrefEvalState *) lfirst(lc);
        Aggref *aggref = (Aggref *) aggrefstate->xprstate.exprNode;
        int existing = -1;
        // Equal aggregates share one PerAggState: sum(x), count(*), sum(x) get the numbers 0, 1, 0
        // and numAggs becomes 2. Those with volatile functions are kept apart, since each
        // evaluation may give another value.
        if (!contain_volatile_functions((Node *) aggref)) {
            for (int i = 0; i <= aggno; i++) {
                if (equal(aggref, aggstate->perAgg[i].aggref)) {
                    existing = i;
                    break;
                }
            }
        }
        if (existing >= 0) {
            aggrefstate->aggNumber = existing;
            continue;
        }
        aggrefstate->aggNumber = ++aggno;
        initialize_peragg(aggstate, &aggstate->perAgg[aggno], aggrefstate);
    }
    // From here on numAggs counts distinct aggregates. The arrays and the hash entries were sized
    // with the larger number, so every index stays within them.
    aggstate->numAggs = aggno + 1;
    return aggstate;
}

// Returns the next output row or null at the end. A projection that still has rows to give for the
// current group goes first; only then is the next group taken, from the hash table or straight
// from the child.
TupleTableSlot *ExecAgg(AggNodeState *node)
{
    if (node->ps.projectingSet) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(node->ps.projection, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        // The set is used up, so the row just produced is not returned and the next group follows.
        node->ps.projectingSet = false;
    }
    if (node->aggDone)
        return nullptr;
    if (((Agg *) node->ps.plan)->aggstrategy == AggregateStrategy::Hashed) {
        // The first call does all the reading; later calls only go on with the scan.
        if (!node->tableFilled)
            agg_fill_hash_table(node);
        return agg_retrieve_hash_table(node);
    }
    return agg_retrieve_direct(node);
}

void ExecEndAgg(AggNodeState *node)
{
    for (int aggno = 0; aggno < node->numAggs; aggno++)
        end_sort(&node->perAgg[aggno]);
    ExecFreeExprContext(&node->ps);
    // ExecFreeExprContext works on ps.exprContext, so the second context is put there to be
    // released in the same way.
    node->ps.exprContext = node->tmpContext;
    ExecFreeExprContext(&node->ps);
    ExecClearTuple(node->scanSlot);
    MemoryContextDelete(node->aggContext);
    ExecEndNode(node->ps.outerChild);
}

// Prepares the node to deliver its output from the beginning. A filled hash table is reused when
// the child has no changed parameters; otherwise sorts, states and the saved row are dropped and,
// for hashing, an empty table is made.
void ExecReScanAgg(AggNodeState *node)
{
    bool hashed = ((Agg *) node->ps.plan)->aggstrategy == AggregateStrategy::Hashed;
    node->aggDone = false;
    node->ps.projectingSet = false;
    if (hashed) {
        /* Nothing was read yet: nothing to undo. */
        if (!node->tableFilled)
            return;
        /* The same input gives the same groups: return them again without reading the child. */
        if (node->ps.outerChild->changedParams == nullptr) {
            InitTupleHashIterator(node->hashTable, node->hashIterator);
            return;
        }
    }
    for (int aggno = 0; aggno < node->numAggs; aggno++)
        end_sort(&node->perAgg[aggno]);
    // Holds the first row of a group that was never begun; keeping it would mix a row of the old
    // run into the new one.
    if (node->nextGroupFirst != nullptr) {
        heap_freetuple(node->nextGroupFirst);
        node->nextGroupFirst = nullptr;
    }
    ExprContext *econtext = node->ps.exprContext;
    int numRefs = std::max(node->numAggs, 1);
    memset(econtext->aggValues, 0, sizeof(Datum) * numRefs);
    memset(econtext->aggNulls, 0, sizeof(bool) * numRefs);
    // This also destroys the hash table, whose memory lies in aggContext, so a new one has to be
    // built right after. For the other strategies the states would be left pointing at freed
    // memory, hence the memset of perGroup.
    MemoryContextResetAndDeleteChildren(node->aggContext);
    if (hashed) {
        build_hash_table(node, node->numAggs);
        node->tableFilled = false;
    } else {
        memset(node->perGroup, 0, sizeof(PerGroupState) * numRefs);
    }
    // Only a child without changed parameters is rescanned at this point.
    if (node->ps.outerChild->changedParams == nullptr)
        ExecReScan(node->ps.outerChild);
}
