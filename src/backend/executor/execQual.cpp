/*
 * Expression evaluation: the compiled state tree (ExecInitExpr), the
 * evaluation routine of every expression kind, function and operator calls
 * with both set-returning protocols, qualifications, target lists and
 * projection.
 *
 * Each state's routine is reached through its evalFunc pointer, never by a
 * switch on the node kind per row; routines whose first call settles a
 * check replace their own pointer with a check-free form.
 */
#include "corvex.h"

#include "access/tupconvert.h"
#include "access/tupmacs.h"
#include "catalog/qx_oids.h"
#include "commands/typecmds.h"
#include "executor/executor.h"
#include "executor/nodeSubplan.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "qxmaster/qxstat.h"
#include "utils/array.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/typcache.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"
#include "utils/xml.h"

#include <cstring>

namespace {

// A caller that can take just one value passes a null isDone, so a single-valued routine reports
// its status through this macro rather than writing through the pointer. The do/while wrapper
// makes one statement of it, which keeps a use valid as the body of an unbraced if or else.
#define SET_DONE(isDone, value)        \
    do {                               \
        if ((isDone) != nullptr)       \
            *(isDone) = (value);       \
    } while (0)

/* Raised for the caller that met the set, the routine named. */
[[noreturn]] void set_not_accepted(const char *routine)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("set-valued function called in context that cannot accept a set")));
    // An ERROR report does not come back here. The builtin tells the compiler so, which the
    // [[noreturn]] promise on the function requires.
    __builtin_unreachable();
}

/* Evaluates an argument that may not be a set. */
inline Datum eval_no_set(ExprEvalState *state, ExprContext *econtext, bool *isNull)
{
    // The null isDone is what enforces the refusal: a routine below that is about to produce a
    // set, such as ExecMakeFunctionResult, finds the null pointer and raises the error itself. The
    // caller therefore has no status to check afterwards.
    return state->evalFunc(state, econtext, isNull, nullptr);
}

// Picks the row slot that a column reference reads. INNER_VAR and OUTER_VAR name the two join
// inputs; any other number, such as an ordinary range-table index, reads the scan row. ExecProject
// uses the same mapping for the columns it copies directly.
TupleTableSlot *row_of(ExprContext *econtext, uint32 varno)
{
    if (varno == INNER_VAR)
        return econtext->innerTuple;
    if (varno == OUTER_VAR)
        return econtext->outerTuple;
    return econtext->scanTuple;
}

/* The row a whole-row reference reads: the owner's row without its sub-plan's junk columns. */
TupleTableSlot *whole_row_of(ExprEvalState *state, ExprContext *econtext)
{
    // The cast holds because ExecInitExpr builds a WholeRowVarEvalState for a Var with attribute
    // number 0 and installs the whole-row routines on that kind of state alone.
    WholeRowVarEvalState *wstate = (WholeRowVarEvalState *) state;
    TupleTableSlot *slot = row_of(econtext, ((Var *) state->exprNode)->varno);
    // junkFilter is still null when set_up_whole_row_junk_filter found no junk column, and then
    // the slot is used as it stands.
    if (wstate->junkFilter != nullptr)
        slot = ExecFilterJunk(wstate->junkFilter, slot);
    return slot;
}

/*
 * The rows of a subquery or CTE scan are its child plan's, which may carry
 * working columns (sort keys, row marks) that the row value must not show.
 */
void set_up_whole_row_junk_filter(WholeRowVarEvalState *wstate, ExprContext *econtext)
{
    // The owner is the plan node handed to ExecInitExpr. It is null for an expression built by
    // ExecPrepareExpr, in which case no filter is made.
    PlanNodeState *owner = wstate->ownerPlan;
    PlanNodeState *child = nullptr;
    if (owner != nullptr && IsA(owner, SubqueryScanNodeState))
        child = ((SubqueryScanNodeState *) owner)->subplanState;
    else if (owner != nullptr && IsA(owner, CteScanNodeState))
        child = ((CteScanNodeState *) owner)->ctePlanState;
    // For other kinds of owner the row is taken unfiltered.
    if (child == nullptr)
        return;
    ListItem *lc;
    foreach (lc, child->plan->targetlist) {
        // The first junk entry settles the matter, since the filter is built from the whole target
        // list. With the list (a, b, junk sort key) the filter is made when the third entry is
        // reached, and the row value then shows a and b.
        if (((TargetEntry *) lfirst(lc))->resjunk) {
            // The filter is kept in the state and used for later rows, so it has to be allocated
            // in per-query memory. In per-tuple memory the next reset would free it under the
            // state.
            MemoryContext old = MemoryContextSwitchTo(econtext->perQueryMemory);
            wstate->junkFilter = ExecInitJunkFilter(child->plan->targetlist, ExecGetResultType(child)->tdhasoid,
                                                    ExecInitExtraTupleSlot(owner->state));
            MemoryContextSwitchTo(old);
            return;
        }
    }
}

/* ---------------------------------------------------------------------
 * Column references, constants, parameters, aggregate values
 * --------------------------------------------------------------------- */

Datum ExecEvalScalarVarFast(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    // Does no checking of its own. ExecEvalScalarVar installs this routine after the first row has
    // passed its tests, so the plan is relied on to deliver the same row layout for the rows that
    // follow.
    Var *var = (Var *) state->exprNode;
    SET_DONE(isDone, ExprSingleResult);
    return slot_getattr(row_of(econtext, var->varno), var->varattno, isNull);
}

// First-call form of a column reference. It compares the Var's number and type with the slot's
// descriptor, then replaces itself with ExecEvalScalarVarFast, so later rows pay nothing for the
// check. On a mismatch the error is raised before the pointer is changed.
Datum ExecEvalScalarVar(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Var *var = (Var *) state->exprNode;
    TupleTableSlot *slot = row_of(econtext, var->varno);
    // System columns have negative numbers and no entry in attrs, so they skip the checks. User
    // columns count from 1 while attrs counts from 0: in a row of three columns, number 3 passes
    // the limit and reads attrs[2], and number 4 is an error.
    if (var->varattno > 0) {
        TupleDesc desc = slot->tts_tupleDescriptor;
        if (var->varattno > desc->natts)
            elog(ERROR, "attribute number %d exceeds number of columns %d", var->varattno, desc->natts);
        Form_qx_attribute att = desc->attrs[var->varattno - 1];
        // A different type in a live column means that plan and row no longer agree, and reading
        // the datum under the planned type would misinterpret its bytes. A dropped column is
        // exempt from the comparison.
        if (!att->attisdropped && att->atttypid != var->vartype)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("attribute %d has wrong type", var->varattno),
                            errdetail("Table has type %s, but query expects %s.", format_type_be(att->atttypid),
                                      format_type_be(var->vartype))));
    }
    state->evalFunc = ExecEvalScalarVarFast;
    return ExecEvalScalarVarFast(state, econtext, isNull, isDone);
}

/* The row as a composite datum of its own length, labelled with type and modifier. */
Datum whole_row_datum(HeapTuple tuple, Oid typid, int32 typmod)
{
    // The label is written into a fresh copy in the current memory context, so the slot's own
    // tuple stays as it was. The type and modifier let later readers, such as ExecEvalFieldSelect
    // and ExecEvalNullTest, find the row's descriptor from the datum alone.
    HeapTupleHeader dtuple = (HeapTupleHeader) palloc(tuple->t_len);
    memcpy(dtuple, tuple->t_data, tuple->t_len);
    HeapTupleHeaderSetDatumLength(dtuple, tuple->t_len);
    HeapTupleHeaderSetTypeId(dtuple, typid);
    HeapTupleHeaderSetTypMod(dtuple, typmod);
    return PointerGetDatum(dtuple);
}

// Steady-state form for a row whose layout ExecEvalWholeRowVar has found compatible. Each call
// copies the current row and labels it, with no further comparison of columns.
Datum ExecEvalWholeRowFast(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Var *var = (Var *) state->exprNode;
    TupleTableSlot *slot = whole_row_of(state, econtext);
    SET_DONE(isDone, ExprSingleResult);
    *isNull = false;
    HeapTuple tuple = ExecFetchSlotTuple(slot);
    TupleDesc desc = slot->tts_tupleDescriptor;
    // A RECORD Var says nothing about the columns, so the label comes from the slot's descriptor,
    // which ExecEvalWholeRowVar has registered if it was anonymous. For a named type the Var's own
    // type is the label, even where the slot's descriptor carries another one.
    if (var->vartype == RECORDOID)
        return whole_row_datum(tuple, desc->tdtypeid, desc->tdtypmod);
    return whole_row_datum(tuple, var->vartype, var->vartypmod);
}

// Steady-state form used when a column that is dropped in the expected type has another length or
// alignment in the actual row. A null there takes up no storage, so such a row still fits. A
// stored value would put the columns after it where a reader with the named type's descriptor does
// not look, hence the test on each row.
Datum ExecEvalWholeRowSlow(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Var *var = (Var *) state->exprNode;
    TupleTableSlot *slot = whole_row_of(state, econtext);
    TupleDesc rowDesc = slot->tts_tupleDescriptor;
    TupleDesc varDesc = lookup_rowtype_tupdesc_copy(var->vartype, -1);
    // The loop reads tts_isnull directly, so the slot's columns must have been unpacked first.
    slot_getallattrs(slot);
    for (int i = 0; i < varDesc->natts; i++) {
        Form_qx_attribute vattr = varDesc->attrs[i];
        Form_qx_attribute sattr = rowDesc->attrs[i];
        if (!vattr->attisdropped || slot->tts_isnull[i])
            continue;
        if (vattr->attlen != sattr->attlen || vattr->attalign != sattr->attalign)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table row type and query-specified row type do not match"),
                            errdetail("Physical storage mismatch on dropped attribute at ordinal position %d.",
                                      i + 1)));
    }
    FreeTupleDesc(varDesc);
    SET_DONE(isDone, ExprSingleResult);
    *isNull = false;
    return whole_row_datum(ExecFetchSlotTuple(slot), var->vartype, var->vartypmod);
}

// First-call form of a whole-row reference. It sets up the junk filter, compares the row with the
// expected type once, and then installs the fast or the slow form and runs it. The filter has to
// come first: the comparison must see the filtered row, or junk columns would count as extra
// attributes and fail the column count test.
Datum ExecEvalWholeRowVar(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Var *var = (Var *) state->exprNode;
    set_up_whole_row_junk_filter((WholeRowVarEvalState *) state, econtext);
    TupleTableSlot *slot = whole_row_of(state, econtext);
    TupleDesc rowDesc = slot->tts_tupleDescriptor;
    bool needSlow = false;
    if (var->vartype == RECORDOID) {
        // An anonymous record without a type modifier could not be identified later from the datum
        // alone. Registering it puts a modifier into the slot's descriptor, from which
        // ExecEvalWholeRowFast copies it. A modifier of 0 or more means that this has been done
        // already.
        if (rowDesc->tdtypeid == RECORDOID && rowDesc->tdtypmod < 0)
            assign_record_type_typmod(rowDesc);
    } else {
        TupleDesc varDesc = lookup_rowtype_tupdesc_copy(var->vartype, -1);
        if (varDesc->natts != rowDesc->natts)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("table row type and query-specified row type do not match"),
                            errdetail_plural("Table row contains %d attribute, but query expects %d.",
                                             "Table row contains %d attributes, but query expects %d.",
                                             rowDesc->natts, rowDesc->natts, varDesc->natts)));
        for (int i = 0; i < varDesc->natts; i++) {
            Form_qx_attribute vattr = varDesc->attrs[i];
            Form_qx_attribute sattr = rowDesc->attrs[i];
            // Equal types need no further look. A difference is an error for a live column; for a
            // dropped one only the physical layout counts. Lengths 4 and 4 with the same alignment
            // keep the fast form, while 4 against 8 selects the slow one.
            if (vattr->atttypid == sattr->atttypid)
                continue;
            if (!vattr->attisdropped)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("table row type and query-specified row type do not match"),
                                errdetail("Table has type %s at ordinal position %d, but query expects %s.",
                                          format_type_be(sattr->atttypid), i + 1, format_type_be(vattr->atttypid))));
            if (vattr->attlen != sattr->attlen || vattr->attalign != sattr->attalign)
                needSlow = true;
        }
        FreeTupleDesc(varDesc);
    }
    state->evalFunc = needSlow ? ExecEvalWholeRowSlow : ExecEvalWholeRowFast;
    return state->evalFunc(state, econtext, isNull, isDone);
}

// The value is returned as stored in the expression node. For a type passed by reference that is a
// pointer into the expression tree, so a caller must neither change nor free it.
Datum ExecEvalConst(ExprEvalState *state, ExprContext *, bool *isNull, ExprDoneCond *isDone)
{
    Const *con = (Const *) state->exprNode;
    SET_DONE(isDone, ExprSingleResult);
    *isNull = con->constisnull;
    return con->constvalue;
}

// Fetches a parameter supplied from outside the plan. Numbers start at 1, so parameter 1 is
// entries[0]. A number outside 1 to count, or an entry whose type is still invalid after the hook
// has run, ends in the error at the bottom.
Datum ExecEvalParamExtern(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Param *param = (Param *) state->exprNode;
    int thisParamId = param->paramid;
    ParamList params = econtext->externParams;
    SET_DONE(isDone, ExprSingleResult);
    if (params != nullptr && thisParamId > 0 && thisParamId <= params->count) {
        ParamEntry *prm = &params->entries[thisParamId - 1];
        // An invalid type marks an entry that has not been filled in. The hook gets the chance to
        // supply it, and prm is read again afterwards, so the hook has to write its value into
        // this same entry.
        if (!OidIsValid(prm->type) && params->fetch_hook != nullptr)
            params->fetch_hook(params, thisParamId);
        if (OidIsValid(prm->type)) {
            // The plan was built for paramtype, and a datum of another type would be misread by
            // the functions above it.
            if (prm->type != param->paramtype)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("type of parameter %d (%s) does not match that when preparing the plan (%s)",
                                       thisParamId, format_type_be(prm->type), format_type_be(param->paramtype))));
            *isNull = prm->isnull;
            return prm->value;
        }
    }
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("no value found for parameter %d", thisParamId)));
    return (Datum) 0;
}

Datum ExecEvalParamExec(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    Param *param = (Param *) state->exprNode;
    // Internal parameters are indexed by paramid directly, from 0, unlike the external ones, which
    // count from 1.
    ExecParamEntry *prm = &econtext->execParams[param->paramid];
    SET_DONE(isDone, ExprSingleResult);
    /* An init plan computes its parameters on their first use. */
    if (prm->execPlan != nullptr) {
        // A non-null execPlan means that the value has not been computed yet. ExecSetParamPlan
        // must store the value in this entry and clear the field, or the sub-plan would run again
        // at the next reference.
        ExecSetParamPlan((SubPlanEvalState *) prm->execPlan, econtext);
        Assert(prm->execPlan == nullptr);
    }
    *isNull = prm->isnull;
    return prm->value;
}

// Hands out a value that the aggregate node has already computed for the current group; the
// arguments are not evaluated here. ExecInitExpr does not assign aggNumber, so it must be set
// before the first evaluation. A null aggValues means that the context does not belong to a node
// that supplies such results.
Datum ExecEvalAggref(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    AggrefEvalState *astate = (AggrefEvalState *) state;
    SET_DONE(isDone, ExprSingleResult);
    if (econtext->aggValues == nullptr)
        elog(ERROR, "no aggregates in this expression context");
    *isNull = econtext->aggNulls[astate->aggNumber];
    return econtext->aggValues[astate->aggNumber];
}

// Reads the same aggValues and aggNulls arrays as ExecEvalAggref, indexed by funcNumber, which
// likewise must be assigned after ExecInitExpr has built the state.
Datum ExecEvalWindowFunc(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    WindowFuncEvalState *wstate = (WindowFuncEvalState *) state;
    SET_DONE(isDone, ExprSingleResult);
    if (econtext->aggValues == nullptr)
        elog(ERROR, "no window functions in this expression context");
    *isNull = econtext->aggNulls[wstate->funcNumber];
    return econtext->aggValues[wstate->funcNumber];
}

/* ---------------------------------------------------------------------
 * Function and operator calls
 * --------------------------------------------------------------------- */

/* The current user needs EXECUTE on a function before its first call through an expression. */
static void check_execute_right(Oid funcid)
{
    // The user is looked up at the time of the check. init_fcache calls this when it resolves a
    // function, so the right is tested once per state and not on each row.
    AclResult aclresult = qx_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(funcid));
}

// Prepares a function-call state before its first call: checks the execute right, resolves the
// function, sets up the reusable frame, and for a set-returning function works out the descriptor
// needed to read a materialized result. What it keeps is allocated in fcacheCxt, which must last
// as long as the state. ExecMakeTableFunctionResult passes false for needDescForSets because its
// own caller supplies the expected row.
void init_fcache(Oid foid, Oid input_collation, FuncCallEvalState *fcache, MemoryContext fcacheCxt, bool needDescForSets)
{
    int nargs = list_length(fcache->argStates);
    check_execute_right(foid);
    // ExecEvalFuncArgs fills the frame without a limit check, so a list that is too long has to be
    // refused here, before any argument is stored.
    if (nargs > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg_plural("cannot pass more than %d argument to a function",
                                      "cannot pass more than %d arguments to a function", FUNC_MAX_ARGS,
                                      FUNC_MAX_ARGS)));
    fmgr_info_cxt(foid, &fcache->resolvedFunc, fcacheCxt);
    // Gives the called function access to the expression it is called from.
    fcache->resolvedFunc.call_expr = (Node *) fcache->xprstate.exprNode;
    InitFunctionCallFrame(fcache->callFrame, &fcache->resolvedFunc, (int16) nargs, input_collation, nullptr, nullptr);

    fcache->storedDesc = nullptr;
    fcache->returnsRow = false;
    if (fcache->resolvedFunc.returns_set && needDescForSets) {
        // The descriptor is used each time a materialized result is read, so it is built in the
        // long-lived context. A descriptor made by the lookup is copied for the same reason.
        MemoryContext old = MemoryContextSwitchTo(fcacheCxt);
        Oid resultType;
        TupleDesc tupdesc;
        switch (get_expr_result_type((Node *) fcache->xprstate.exprNode, &resultType, &tupdesc)) {
        // A composite result has known columns, which are copied.
        case RESULT_COMPOSITE:
            fcache->storedDesc = CreateTupleDescCopy(tupdesc);
            fcache->returnsRow = true;
            break;
        // A scalar is described as a row of one column, so that ExecMakeFunctionResult can read
        // scalars and rows from the store through the same kind of slot.
        case RESULT_SCALAR:
            fcache->storedDesc = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(fcache->storedDesc, 1, nullptr, resultType, -1, 0);
            break;
        // The columns of a plain record are not known from the expression. storedDesc stays null,
        // and the descriptor must come from the function together with its result; see
        // ExecPrepareTuplestoreResult.
        case RESULT_RECORD:
            fcache->returnsRow = true;
            break;
        default:
            break;
        }
        MemoryContextSwitchTo(old);
    }
    // No result is being read, no arguments are waiting for reuse and no shutdown callback is
    // pending. ExecMakeFunctionResult steers by these fields on each call. The null storedSlot
    // makes ExecPrepareTuplestoreResult build the slot on the first materialized result.
    fcache->storedResult = nullptr;
    fcache->storedSlot = nullptr;
    fcache->reuseArgs = false;
    fcache->cleanupRegistered = false;
}

/*
 * Fills the frame's arguments; the set argument's progress, or single.
 * Inlined into each caller: an error raised in a function called as an
 * argument and caught further out crosses one frame less per level.
 */
__attribute__((always_inline)) inline ExprDoneCond ExecEvalFuncArgs(FunctionCallFrame *fcinfo, List *argList, ExprContext *econtext)
{
    // A set argument keeps its own position in its state. Calling this again with the same list
    // therefore yields the set's next value, while the single-valued arguments are evaluated
    // afresh. ExecMakeFunctionResult steps through a set argument in this way.
    ExprDoneCond argIsDone = ExprSingleResult;
    int i = 0;
    for (ListItem *arg = list_head(argList); arg != nullptr; arg = lnext(arg), i++) {
        ExprEvalState *argstate = (ExprEvalState *) lfirst(arg);
        ExprDoneCond thisArgIsDone;
        fcinfo->args[i] = argstate->evalFunc(argstate, econtext, &fcinfo->arg_nulls[i], &thisArgIsDone);
        // A set argument reports either a value with more to come or its end, and both differ from
        // ExprSingleResult. One progress value is returned for the whole list, so a second set
        // argument could not be told apart from the first and is refused.
        if (thisArgIsDone != ExprSingleResult) {
            if (argIsDone != ExprSingleResult)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("functions and operators can take at most one set argument")));
            argIsDone = thisArgIsDone;
        }
    }
    Assert(i == fcinfo->arg_count);
    return argIsDone;
}

// Callers use this for strict functions, which must not be entered with a null argument.
bool any_null_arg(const FunctionCallFrame *fcinfo)
{
    for (int i = 0; i < fcinfo->arg_count; i++) {
        if (fcinfo->arg_nulls[i])
            return true;
    }
    return false;
}

/* One counted call of the frame's function. */
Datum call_counted(FunctionCallFrame *fcinfo, bool *isNull, const SetResultInfo *rsinfo)
{
    QxStatFunctionCallUsage fcusage;
    qxstat_init_function_usage(fcinfo, &fcusage);
    // The frame is reused from call to call and a function need not touch the flag when its result
    // is not null. Without this reset a null from an earlier call would stick.
    fcinfo->is_null = false;
    Datum result = FunctionCallInvoke(fcinfo);
    *isNull = fcinfo->is_null;
    // The last argument tells the statistics whether the function has finished. For a set handed
    // out value by value it is false while the function reports ExprMultipleResult, and true on
    // the call that reports a single value or the end.
    qxstat_end_function_usage(&fcusage, rsinfo == nullptr || rsinfo->isDone != ExprMultipleResult);
    return result;
}

// Checks that the rows a function really returns fit the descriptor the query was planned with,
// and raises an error if they do not. The column counts must agree; a binary-coercible type passes
// as it is, and a dropped column passes when its length and alignment agree.
void tupledesc_match(TupleDesc dst_tupdesc, TupleDesc src_tupdesc)
{
    if (dst_tupdesc->natts != src_tupdesc->natts)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function return row and query-specified return row do not match"),
                        errdetail_plural("Returned row contains %d attribute, but query expects %d.",
                                         "Returned row contains %d attributes, but query expects %d.",
                                         src_tupdesc->natts, src_tupdesc->natts, dst_tupdesc->natts)));
    for (int i = 0; i < dst_tupdesc->natts; i++) {
        Form_qx_attribute dattr = dst_tupdesc->attrs[i];
        Form_qx_attribute sattr = src_tupdesc->attrs[i];
        // The direction matters: the returned type must be usable as the expected one, not the
        // other way round.
        if (IsBinaryCoercible(sattr->atttypid, dattr->atttypid))
            continue;
        if (!dattr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("function return row and query-specified return row do not match"),
                            errdetail("Returned type %s at ordinal position %d, but query expects %s.",
                                      format_type_be(sattr->atttypid), i + 1, format_type_be(dattr->atttypid))));
        // A column that is dropped in the expected row can still take up room in the returned one,
        // so its layout has to agree for the columns behind it to be found.
        if (dattr->attlen != sattr->attlen || dattr->attalign != sattr->attalign)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("function return row and query-specified return row do not match"),
                            errdetail("Physical storage mismatch on dropped attribute at ordinal position %d.", i + 1)));
    }
}

// Takes over a materialized result. It puts the store into the state, builds the reading slot if
// there is none yet, checks the function's descriptor against the expected one and arranges for
// cleanup. ExecMakeFunctionResult calls it and then jumps to restart, where the first row is read.
void ExecPrepareTuplestoreResult(FuncCallEvalState *fcache, ExprContext *econtext, Tuplestorestate *resultStore,
                                 TupleDesc resultDesc)
{
    fcache->storedResult = resultStore;
    if (fcache->storedSlot == nullptr) {
        // The slot and its descriptor serve later results of the same state too, so they are
        // allocated in the function's own long-lived context.
        MemoryContext old = MemoryContextSwitchTo(fcache->resolvedFunc.context);
        TupleDesc slotDesc;
        // The descriptor known from the expression wins; the function's own is copied only when
        // there is none, as for a plain record. With neither, the rows cannot be read.
        if (fcache->storedDesc != nullptr)
            slotDesc = fcache->storedDesc;
        else if (resultDesc != nullptr)
            slotDesc = CreateTupleDescCopy(resultDesc);
        else {
            MemoryContextSwitchTo(old);
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("function returning setof record called in context that cannot accept type record")));
        }
        fcache->storedSlot = MakeSingleTupleTableSlot(slotDesc);
        MemoryContextSwitchTo(old);
    }
    if (resultDesc != nullptr) {
        if (fcache->storedDesc != nullptr)
            tupledesc_match(fcache->storedDesc, resultDesc);
        // A count of -1 marks a descriptor that is not reference-counted, and such a one is
        // released here. This has to follow the match above and the copy made for the slot. A
        // counted descriptor may have other users and is left alone.
        if (resultDesc->tdrefcount == -1)
            FreeTupleDesc(resultDesc);
    }
    // The flag keeps at most one callback pending per state. ShutdownFuncExpr clears it when the
    // callback has run, so the next set registers again.
    if (!fcache->cleanupRegistered) {
        RegisterExprContextCallback(econtext, ShutdownFuncExpr, PointerGetDatum(fcache));
        fcache->cleanupRegistered = true;
    }
}

// Short form for a call that involves no set. ExecMakeFunctionResult installs it after an
// evaluation in which neither the function nor its arguments were set-valued. Arguments are
// evaluated with a null isDone, so a set turning up in one of them raises an error.
Datum ExecMakeFunctionResultNoSets(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    FunctionCallFrame *fcinfo = &fcache->callFrame;
    // Nested calls such as f(g(h(x))) recurse through evalFunc, so the depth is tested at each
    // level before the arguments are evaluated.
    check_stack_depth();
    SET_DONE(isDone, ExprSingleResult);
    int i = 0;
    for (ListItem *arg = list_head(fcache->argStates); arg != nullptr; arg = lnext(arg), i++)
        fcinfo->args[i] = eval_no_set((ExprEvalState *) lfirst(arg), econtext, &fcinfo->arg_nulls[i]);
    // A strict function is not entered with a null argument; the result is null without a call.
    if (fcache->resolvedFunc.is_strict && any_null_arg(fcinfo)) {
        *isNull = true;
        return (Datum) 0;
    }
    return call_counted(fcinfo, isNull, nullptr);
}

// General form of a call, with or without sets. Each call returns one value: ExprMultipleResult
// asks the caller to come again, ExprEndResult says that the set is over and the value carries
// nothing. Between calls storedResult holds materialized rows still to be read, reuseArgs says
// that the frame's arguments serve for another call, and argsFromSet says that they came from a
// set argument. If an argument yields two values and the function two rows for each, four rows
// come out before the end.
UNWOUND_FRAME Datum ExecMakeFunctionResult(ExprEvalState *state, ExprContext *econtext, bool *isNull,
                                         ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    FunctionCallFrame *fcinfo = &fcache->callFrame;
    bool hasSetArg;

restart:
    check_stack_depth();

    // A materialized result from an earlier call, or from the jump to restart, is drained first,
    // one row per call. Neither the arguments nor the function are touched meanwhile.
    if (fcache->storedResult != nullptr) {
        if (tuplestore_gettupleslot(fcache->storedResult, true, false, fcache->storedSlot)) {
            SET_DONE(isDone, ExprMultipleResult);
            // A row-returning function gives the whole row as a datum; for a scalar the value is
            // the store's first column.
            if (fcache->returnsRow) {
                *isNull = false;
                return ExecFetchSlotTupleDatum(fcache->storedSlot);
            }
            return slot_getattr(fcache->storedSlot, 1, isNull);
        }
        // The store must be ended and forgotten before the next argument value can produce another
        // one. If no set argument is involved, this was the only store and the set is complete.
        tuplestore_end(fcache->storedResult);
        fcache->storedResult = nullptr;
        if (!fcache->argsFromSet) {
            *isNull = true;
            SET_DONE(isDone, ExprEndResult);
            return (Datum) 0;
        }
        /* A set argument is involved: go on to its next value. */
        hasSetArg = true;
        goto next_argument;
    }

    if (fcache->reuseArgs) {
        hasSetArg = fcache->argsFromSet;
        // Cleared at once and set again further down only if the function reports more values.
        // After its last value, the next evaluation therefore starts with fresh arguments.
        fcache->reuseArgs = false;
    } else {
        ExprDoneCond argDone = ExecEvalFuncArgs(fcinfo, fcache->argStates, econtext);
        // A set argument that has run out ends the whole result without a call of the function. A
        // caller with a null isDone cannot be told that there is no value, so that case is an
        // error.
        if (argDone == ExprEndResult) {
            if (isDone == nullptr)
                set_not_accepted(QX_FUNCNAME_MACRO);
            *isNull = true;
            *isDone = ExprEndResult;
            return (Datum) 0;
        }
        hasSetArg = argDone != ExprSingleResult;
    }

    if (!fcache->resolvedFunc.returns_set && !hasSetArg) {
        /* Not a set-valued call site, now or later. */
        fcache->xprstate.evalFunc = ExecMakeFunctionResultNoSets;
        SET_DONE(isDone, ExprSingleResult);
        if (fcache->resolvedFunc.is_strict && any_null_arg(fcinfo)) {
            *isNull = true;
            return (Datum) 0;
        }
        return call_counted(fcinfo, isNull, nullptr);
    }

    // From here on a set may come out. The refusal comes before the function is called, so nothing
    // is run for a caller that could not take the result.
    if (isDone == nullptr)
        set_not_accepted(QX_FUNCNAME_MACRO);

    {
        SetResultInfo rsinfo{};
        // Value-per-call is the starting assumption: a function that does not choose a mode leaves
        // it in place, and one that returns no set is not shown rsinfo at all.
        rsinfo.returnMode = SFRM_ValuePerCall;
        if (fcache->resolvedFunc.returns_set) {
            rsinfo.type = T_SetResultInfo;
            rsinfo.econtext = econtext;
            rsinfo.expectedDesc = fcache->storedDesc;
            rsinfo.allowedModes = SFRM_ValuePerCall | SFRM_Materialize;
            // rsinfo is local to this block while the frame lives on in the state. The pointer is
            // therefore set back to null before each return below and before the jump to restart.
            fcinfo->result_info = (Node *) &rsinfo;
        } else {
            fcinfo->result_info = nullptr;
        }

        // One pass per argument value. The loop leaves as soon as a value is found and goes on
        // only when the function gave an empty set for the current argument. If the argument
        // yields 1, 2, 3 and nothing comes out for 1, the call goes on to 2 without the caller
        // noticing.
        for (;;) {
            Datum result = (Datum) 0;
            // A null argument to a strict function counts as an empty set. With a set argument
            // that value is simply passed over: a strict function applied to 1, null, 3 gives two
            // rows, not three.
            bool callit = !(fcache->resolvedFunc.is_strict && any_null_arg(fcinfo));
            if (callit) {
                // Preset because a function that returns no set does not report a status, and a
                // set-returning one may leave the field alone after a single value.
                rsinfo.isDone = ExprSingleResult;
                result = call_counted(fcinfo, isNull, fcache->resolvedFunc.returns_set ? &rsinfo : nullptr);
                *isDone = rsinfo.isDone;
            } else {
                *isNull = true;
                *isDone = ExprEndResult;
            }

            if (rsinfo.returnMode == SFRM_ValuePerCall) {
                if (*isDone != ExprEndResult) {
                    // The function has more to give for the same arguments. They stay in the
                    // frame, and reuseArgs makes the next evaluation skip evaluating them. The
                    // callback clears the flag if the context is shut down before the set is
                    // finished.
                    if (fcache->resolvedFunc.returns_set && *isDone == ExprMultipleResult) {
                        fcache->reuseArgs = true;
                        fcache->argsFromSet = hasSetArg;
                        if (!fcache->cleanupRegistered) {
                            RegisterExprContextCallback(econtext, ShutdownFuncExpr, PointerGetDatum(fcache));
                            fcache->cleanupRegistered = true;
                        }
                    }
                    // A single value for one argument is not the end while the argument's set may
                    // hold more, so the caller is asked to return. The end is reported by a later
                    // call, when ExecEvalFuncArgs finds the argument set exhausted.
                    if (hasSetArg)
                        *isDone = ExprMultipleResult;
                    fcinfo->result_info = nullptr;
                    return result;
                }
            } else if (rsinfo.returnMode == SFRM_Materialize) {
                // In this mode the whole set is handed over in one call, so the status must still
                // be the preset one. Anything else means that the function mixed the two
                // protocols.
                if (rsinfo.isDone != ExprSingleResult)
                    ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                                    errmsg("table-function protocol for materialize mode was not followed")));
                // A null setResult in this mode stands for an empty set, which is handled like an
                // end below.
                if (rsinfo.setResult != nullptr) {
                    ExecPrepareTuplestoreResult(fcache, econtext, rsinfo.setResult, rsinfo.setDesc);
                    fcache->argsFromSet = hasSetArg;
                    fcinfo->result_info = nullptr;
                    // The reading code at restart fetches the first row. If the store is empty, it
                    // ends there or goes on to the next argument value, so an empty store needs no
                    // handling here.
                    goto restart;
                }
                *isNull = true;
                *isDone = ExprEndResult;
            } else {
                ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                                errmsg("unrecognized table-function returnMode: %d", (int) rsinfo.returnMode)));
            }

            /* The function's set (or its single value) for this argument value is done. */
            if (!hasSetArg) {
                fcinfo->result_info = nullptr;
                return result;
            }
            // The set for the current argument gave nothing more, so the argument's own set is
            // advanced. If that has run out too, the whole result is complete.
            if (ExecEvalFuncArgs(fcinfo, fcache->argStates, econtext) != ExprMultipleResult) {
                *isNull = true;
                *isDone = ExprEndResult;
                fcinfo->result_info = nullptr;
                return (Datum) 0;
            }
            // The function may choose its mode anew for each argument value, so the choice made
            // for the last one must not carry over.
            rsinfo.returnMode = SFRM_ValuePerCall;
        }
    }

next_argument:
    // Reached when the store for one argument value has been read to its end and the argument is a
    // set.
    if (ExecEvalFuncArgs(fcinfo, fcache->argStates, econtext) != ExprMultipleResult) {
        *isNull = true;
        SET_DONE(isDone, ExprEndResult);
        return (Datum) 0;
    }
    // The frame already holds the new arguments. Without this flag the code after restart would
    // evaluate them once more and lose a value: of 1, 2, 3 the function would not see 2.
    fcache->reuseArgs = true;
    fcache->argsFromSet = hasSetArg;
    goto restart;
}

// First-call form of a function call. It resolves the function in per-query memory, so that the
// result lasts for later rows, and then hands over to ExecMakeFunctionResult for good.
Datum ExecEvalFunc(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    FuncExpr *func = (FuncExpr *) state->exprNode;
    init_fcache(func->funcid, func->inputcollid, fcache, econtext->perQueryMemory, true);
    state->evalFunc = ExecMakeFunctionResult;
    return ExecMakeFunctionResult(state, econtext, isNull, isDone);
}

// Like ExecEvalFunc, but the function comes from the operator node. opfuncid must already be
// filled in when the expression is evaluated, since nothing here looks the operator up.
Datum ExecEvalOper(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    OpExpr *op = (OpExpr *) state->exprNode;
    init_fcache(op->opfuncid, op->inputcollid, fcache, econtext->perQueryMemory, true);
    state->evalFunc = ExecMakeFunctionResult;
    return ExecMakeFunctionResult(state, econtext, isNull, isDone);
}

/* Resolves an operator-based state on first use; evaluates its arguments, refusing a set. */
template <typename OpNode>
void eval_operator_args(const char *routine, FuncCallEvalState *fcache, ExprContext *econtext, const char *setError)
{
    OpNode *op = (OpNode *) fcache->xprstate.exprNode;
    // init_func_call leaves InvalidOid as the mark of an unresolved function. The routines that
    // come here keep their own evalFunc because they treat nulls or results specially, so the test
    // is made on each evaluation instead of swapping the pointer.
    if (fcache->resolvedFunc.function_oid == InvalidOid)
        init_fcache(op->opfuncid, op->inputcollid, fcache, econtext->perQueryMemory, true);
    if (ExecEvalFuncArgs(&fcache->callFrame, fcache->argStates, econtext) != ExprSingleResult)
        ereport_as(routine, ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("%s", setError)));
}

// Compares two values with nulls treated as comparable: two nulls are not distinct, a null and a
// value are. Only when both are present is the operator's function called, and its answer is
// turned round. So 1 against null gives true, null against null gives false, and 1 against 1 gives
// false because equality holds.
Datum ExecEvalDistinct(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    FunctionCallFrame *fcinfo = &fcache->callFrame;
    SET_DONE(isDone, ExprSingleResult);
    eval_operator_args<DistinctExpr>(QX_FUNCNAME_MACRO, fcache, econtext,
                                     "IS DISTINCT FROM does not support set arguments");
    Assert(fcinfo->arg_count == 2);
    *isNull = false;
    if (fcinfo->arg_nulls[0] && fcinfo->arg_nulls[1])
        return BoolGetDatum(false);
    if (fcinfo->arg_nulls[0] || fcinfo->arg_nulls[1])
        return BoolGetDatum(true);
    fcinfo->is_null = false;
    Datum result = FunctionCallInvoke(fcinfo);
    *isNull = fcinfo->is_null;
    return BoolGetDatum(!DatumGetBool(result));
}

// Returns the first argument, or null when the operator finds both arguments equal. If either one
// is null the comparison is skipped and the first argument goes out with its own null flag: (5,
// null) gives 5 and (null, 5) gives null. A comparison that itself yields null counts as not
// equal.
Datum ExecEvalNullIf(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) state;
    FunctionCallFrame *fcinfo = &fcache->callFrame;
    SET_DONE(isDone, ExprSingleResult);
    eval_operator_args<NullIfExpr>(QX_FUNCNAME_MACRO, fcache, econtext, "NULLIF does not support set arguments");
    Assert(fcinfo->arg_count == 2);
    if (!fcinfo->arg_nulls[0] && !fcinfo->arg_nulls[1]) {
        fcinfo->is_null = false;
        Datum result = FunctionCallInvoke(fcinfo);
        if (!fcinfo->is_null && DatumGetBool(result)) {
            *isNull = true;
            return (Datum) 0;
        }
    }
    *isNull = fcinfo->arg_nulls[0];
    return fcinfo->args[0];
}

// Applies an operator between a left value and the elements of an array, joining the outcomes with
// OR for ANY and AND for ALL. A null outcome leaves the result unknown unless an element decides
// it: 3 = ANY of {1, null, 3} is true, while 2 = ANY of {1, null, 3} is null.
Datum ExecEvalScalarArrayOp(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    ScalarArrayOpEvalState *sstate = (ScalarArrayOpEvalState *) state;
    FuncCallEvalState *fcache = &sstate->fxprstate;
    FunctionCallFrame *fcinfo = &fcache->callFrame;
    ScalarArrayOpExpr *opexpr = (ScalarArrayOpExpr *) state->exprNode;
    bool useOr = opexpr->useOr;

    *isNull = false;
    SET_DONE(isDone, ExprSingleResult);
    eval_operator_args<ScalarArrayOpExpr>(QX_FUNCNAME_MACRO, fcache, econtext,
                                          "op ANY/ALL (array) does not support set arguments");
    Assert(fcinfo->arg_count == 2);

    if (fcinfo->arg_nulls[1]) {
        *isNull = true;
        return (Datum) 0;
    }
    ArrayValue *arr = DatumGetArrayTypeP(fcinfo->args[1]);
    int nitems = ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    // An empty array is decided before the left value's null is looked at, so null = ANY of an
    // empty array is false and null = ALL of it is true. Swapping the two tests would turn both
    // into null.
    if (nitems <= 0)
        return BoolGetDatum(!useOr);
    bool strict = fcache->resolvedFunc.is_strict;
    if (fcinfo->arg_nulls[0] && strict) {
        *isNull = true;
        return (Datum) 0;
    }
    // Length, by-value flag and alignment of the elements are remembered in the state and looked
    // up again only when an array with another element type arrives. The InvalidOid set by
    // ExecInitExpr forces the first lookup.
    if (sstate->elemType != ARR_ELEMTYPE(arr)) {
        get_typlenbyvalalign(ARR_ELEMTYPE(arr), &sstate->elemLen, &sstate->elemByVal, &sstate->elemAlign);
        sstate->elemType = ARR_ELEMTYPE(arr);
    }

    // The result starts as the outcome that no element has changed: false for ANY, true for ALL.
    // The first element that contradicts it ends the loop.
    bool result = !useOr;
    bool resultnull = false;
    char *s = ARR_DATA_PTR(arr);
    const bits8 *bitmap = ARR_NULLBITMAP(arr);
    int bitmask = 1;
    for (int i = 0; i < nitems; i++) {
        Datum elt;
        Datum thisresult;
        // A cleared bit marks a null element. Nulls occupy no space in the data area, so s stays
        // where it is.
        if (bitmap != nullptr && (*bitmap & bitmask) == 0) {
            fcinfo->args[1] = (Datum) 0;
            fcinfo->arg_nulls[1] = true;
        } else {
            elt = fetch_att(s, sstate->elemByVal, sstate->elemLen);
            // The value's own length comes first, then the padding up to the next element's
            // alignment. Doing it in the other order would leave s misplaced for elements of
            // varying length.
            s = (char *) att_addlength_pointer((uintptr_t) s, sstate->elemLen, s);
            s = (char *) att_align_nominal((uintptr_t) s, sstate->elemAlign);
            fcinfo->args[1] = elt;
            fcinfo->arg_nulls[1] = false;
        }
        // A strict operator is not called for a null element; its outcome is taken as null.
        if (fcinfo->arg_nulls[1] && strict) {
            fcinfo->is_null = true;
            thisresult = (Datum) 0;
        } else {
            fcinfo->is_null = false;
            thisresult = FunctionCallInvoke(fcinfo);
        }
        if (fcinfo->is_null) {
            resultnull = true;
        } else if (useOr) {
            if (DatumGetBool(thisresult)) {
                result = true;
                // A deciding element outweighs nulls seen earlier, so the unknown mark is
                // withdrawn. The ALL branch does the same.
                resultnull = false;
                break;
            }
        } else if (!DatumGetBool(thisresult)) {
            result = false;
            resultnull = false;
            break;
        }
        if (bitmap != nullptr) {
            // The null bitmap is read from the lowest bit upwards. After the eighth element the
            // mask reaches 0x100 and reading goes on with the lowest bit of the next byte. The
            // step is taken for null and non-null elements alike.
            bitmask <<= 1;
            if (bitmask == 0x100) {
                bitmap++;
                bitmask = 1;
            }
        }
    }
    *isNull = resultnull;
    return BoolGetDatum(result);
}

/* ---------------------------------------------------------------------
 * Boolean connectives, CASE
 * --------------------------------------------------------------------- */

Datum ExecEvalNot(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    BoolEvalState *bstate = (BoolEvalState *) state;
    ExprEvalState *clause = (ExprEvalState *) linitial(bstate->argStates);
    SET_DONE(isDone, ExprSingleResult);
    // A null argument gives a null result. The flag has been set by the argument's own evaluation,
    // so it needs no further write.
    Datum value = eval_no_set(clause, econtext, isNull);
    if (*isNull)
        return (Datum) 0;
    return BoolGetDatum(!DatumGetBool(value));
}

/* AND stops at the first false, OR at the first true; otherwise null when any argument was. */
template <bool IsOr>
Datum eval_and_or(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    BoolEvalState *bstate = (BoolEvalState *) state;
    SET_DONE(isDone, ExprSingleResult);
    bool anyNull = false;
    for (ListItem *lc = list_head(bstate->argStates); lc != nullptr; lc = lnext(lc)) {
        bool argNull;
        Datum value = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &argNull);
        // A null does not end the loop, since a later argument can still decide. For AND, (true,
        // null, false) is false and (true, null) is null. An empty list gives true for AND and
        // false for OR.
        if (argNull)
            anyNull = true;
        else if (DatumGetBool(value) == IsOr) {
            *isNull = false;
            return BoolGetDatum(IsOr);
        }
    }
    *isNull = anyNull;
    return BoolGetDatum(!IsOr);
}

Datum ExecEvalAnd(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    return eval_and_or<false>(state, econtext, isNull, isDone);
}

Datum ExecEvalOr(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    return eval_and_or<true>(state, econtext, isNull, isDone);
}

// Tests the WHEN conditions in order and evaluates the result of the first true one; later
// conditions and the other results are left alone. A null condition counts as not true. Without a
// match the ELSE result is used, or null if there is none. The chosen result receives the caller's
// isDone, so it may be a set, while the conditions may not.
Datum ExecEvalCase(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    CaseEvalState *cstate = (CaseEvalState *) state;
    Datum save_datum = econtext->caseValue;
    bool save_isNull = econtext->caseIsNull;

    if (cstate->testArg != nullptr)
        econtext->caseValue = eval_no_set(cstate->testArg, econtext, &econtext->caseIsNull);

    for (ListItem *lc = list_head(cstate->whenClauses); lc != nullptr; lc = lnext(lc)) {
        CaseWhenEvalState *wclause = (CaseWhenEvalState *) lfirst(lc);
        bool condNull;
        Datum cond = eval_no_set(wclause->whenCondition, econtext, &condNull);
        if (!condNull && DatumGetBool(cond)) {
            // The context's value is put back before the result is evaluated, because a
            // CaseTestExpr inside the result belongs to an enclosing expression and must find that
            // expression's value.
            econtext->caseValue = save_datum;
            econtext->caseIsNull = save_isNull;
            return wclause->thenResult->evalFunc(wclause->thenResult, econtext, isNull, isDone);
        }
    }
    econtext->caseValue = save_datum;
    econtext->caseIsNull = save_isNull;
    if (cstate->elseResult != nullptr)
        return cstate->elseResult->evalFunc(cstate->elseResult, econtext, isNull, isDone);
    SET_DONE(isDone, ExprSingleResult);
    *isNull = true;
    return (Datum) 0;
}

// Reads the value that an enclosing node has left in the context: the tested value of
// ExecEvalCase, the old element of ExecEvalArrayRef or the old field of ExecEvalFieldStore.
// Because of this, the tested value of a CASE is computed once and shared by its WHEN conditions.
Datum ExecEvalCaseTestExpr(ExprEvalState *, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    SET_DONE(isDone, ExprSingleResult);
    *isNull = econtext->caseIsNull;
    return econtext->caseValue;
}

/* ---------------------------------------------------------------------
 * Arrays
 * --------------------------------------------------------------------- */

bool isAssignmentIndirectionExpr(ExprEvalState *exprstate)
{
    // Tells whether the new value of an array assignment is itself an assignment into the old
    // element, as in a[2].x = 5. That shows as a FieldStore or ArrayRef whose base is a
    // CaseTestExpr. ExecEvalArrayRef fetches the old element only in this case. The null test
    // covers a plain fetch, which has no new value.
    if (exprstate == nullptr)
        return false;
    if (IsA(exprstate->exprNode, FieldStore)) {
        FieldStore *fstore = (FieldStore *) exprstate->exprNode;
        return fstore->arg != nullptr && IsA(fstore->arg, CaseTestExpr);
    }
    if (IsA(exprstate->exprNode, ArrayRef)) {
        ArrayRef *aref = (ArrayRef *) exprstate->exprNode;
        return aref->refexpr != nullptr && IsA(aref->refexpr, CaseTestExpr);
    }
    return false;
}

/* Evaluates a subscript list; false when one is null (a fetch gives null then). Its errors are ExecEvalArrayRef's. */
bool eval_subscripts(List *subscripts, ExprContext *econtext, bool isAssignment, int *indx, int *count)
{
    int i = 0;
    for (ListItem *lc = list_head(subscripts); lc != nullptr; lc = lnext(lc)) {
        // Tested before the subscript is stored, as the callers' arrays have MAXDIM entries.
        if (i >= MAXDIM)
            ereport_as("ExecEvalArrayRef", ERROR,
                       (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", i + 1, MAXDIM)));
        bool eisnull;
        indx[i++] = DatumGetInt32(eval_no_set((ExprEvalState *) lfirst(lc), econtext, &eisnull));
        if (eisnull) {
            if (isAssignment)
                ereport_as("ExecEvalArrayRef", ERROR,
                           (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("array subscript in assignment must not be null")));
            // count is left unset here, so a caller must not go on after false. ExecEvalArrayRef
            // returns null at once.
            return false;
        }
    }
    *count = i;
    return true;
}

// Fetches an element or a slice of an array, or, when the node carries a new value, returns the
// array with that element or slice assigned. The order is fixed: the array first, then the upper
// and lower subscripts, then the new value, which may need the old element found with those
// subscripts.
Datum ExecEvalArrayRef(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    ArrayRefEvalState *astate = (ArrayRefEvalState *) state;
    ArrayRef *arrayRef = (ArrayRef *) state->exprNode;
    bool isAssignment = arrayRef->refassgnexpr != nullptr;
    int upper[MAXDIM], lower[MAXDIM];
    int nupper = 0, nlower = 0;

    // The caller's isDone goes to the array expression, which may therefore be a set. The
    // subscripts and the new value may not.
    Datum arrayDatum = astate->arrayExpr->evalFunc(astate->arrayExpr, econtext, isNull, isDone);
    if (*isNull) {
        if (isDone != nullptr && *isDone == ExprEndResult)
            return (Datum) 0;
        // A fetch from a null array is null. An assignment goes on with *isNull still true; the
        // null array is dealt with after the new value is known.
        if (!isAssignment)
            return (Datum) 0;
    }
    if (!eval_subscripts(astate->upperSubscripts, econtext, isAssignment, upper, &nupper)) {
        *isNull = true;
        return (Datum) 0;
    }
    // Lower subscripts are what tells a slice from an element. For a[2:3] the upper list holds 3
    // and the lower one 2, and the lists must pair up.
    bool slice = astate->lowerSubscripts != NIL;
    if (slice) {
        if (!eval_subscripts(astate->lowerSubscripts, econtext, isAssignment, lower, &nlower)) {
            *isNull = true;
            return (Datum) 0;
        }
        if (nupper != nlower)
            elog(ERROR, "upper and lower index lists are not same length");
    }

    if (!isAssignment) {
        ArrayValue *array = (ArrayValue *) DatumGetPointer(arrayDatum);
        // A negative length marks a variable-length array type, whose value may have to be
        // detoasted. Arrays of a fixed-length type are used through the pointer as they are.
        if (astate->arrayTypeLen < 0)
            array = DatumGetArrayTypeP(arrayDatum);
        if (!slice)
            return array_ref(array, nupper, upper, astate->arrayTypeLen, astate->elemLen, astate->elemByVal,
                             astate->elemAlign, isNull);
        return PointerGetDatum(array_get_slice(array, nupper, upper, lower, astate->arrayTypeLen, astate->elemLen,
                                               astate->elemByVal, astate->elemAlign));
    }

    // The new-value expression finds the old element through the context's case value. An
    // enclosing expression may be using that field already, so its content is saved here and
    // restored right after the evaluation.
    Datum save_datum = econtext->caseValue;
    bool save_isNull = econtext->caseIsNull;
    if (isAssignmentIndirectionExpr(astate->newValueExpr) && !*isNull) {
        ArrayValue *array = astate->arrayTypeLen < 0 ? DatumGetArrayTypeP(arrayDatum)
                                                     : (ArrayValue *) DatumGetPointer(arrayDatum);
        if (!slice) {
            econtext->caseValue = array_ref(array, nupper, upper, astate->arrayTypeLen, astate->elemLen,
                                            astate->elemByVal, astate->elemAlign, &econtext->caseIsNull);
        } else {
            econtext->caseValue = PointerGetDatum(array_get_slice(array, nupper, upper, lower, astate->arrayTypeLen,
                                                                  astate->elemLen, astate->elemByVal,
                                                                  astate->elemAlign));
            econtext->caseIsNull = false;
        }
    } else {
        // There is no old element, or the new value does not ask for one. The field is set to null
        // so that a value from an enclosing expression is not mistaken for it.
        econtext->caseValue = (Datum) 0;
        econtext->caseIsNull = true;
    }
    bool eisnull;
    Datum sourceData = eval_no_set(astate->newValueExpr, econtext, &eisnull);
    econtext->caseValue = save_datum;
    econtext->caseIsNull = save_isNull;

    // An array of fixed length has no room for a null element and cannot be built up from a null
    // array. Such an assignment has no effect, and the source array is returned with its null flag
    // unchanged.
    if (astate->arrayTypeLen > 0 && (*isNull || eisnull))
        return arrayDatum;
    ArrayValue *array;
    // A null array of variable length is treated as an empty one, so assigning to an element of it
    // gives a real array and the result is no longer null.
    if (*isNull) {
        array = construct_empty_array(arrayRef->refelemtype);
        *isNull = false;
    } else {
        array = astate->arrayTypeLen < 0 ? DatumGetArrayTypeP(arrayDatum) : (ArrayValue *) DatumGetPointer(arrayDatum);
    }
    if (!slice)
        return PointerGetDatum(array_set(array, nupper, upper, sourceData, eisnull, astate->arrayTypeLen,
                                         astate->elemLen, astate->elemByVal, astate->elemAlign));
    return PointerGetDatum(array_set_slice(array, nupper, upper, lower,
                                           eisnull ? nullptr : DatumGetArrayTypeP(sourceData), eisnull,
                                           astate->arrayTypeLen, astate->elemLen, astate->elemByVal,
                                           astate->elemAlign));
}

[[noreturn]] void ragged_array()
{
    ereport_as("ExecEvalArray", ERROR,
               (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                errmsg("multidimensional arrays must have array expressions with matching dimensions")));
    __builtin_unreachable();
}

// Builds an array from a list of expressions. Without multidims the elements are plain values and
// form one dimension. With it the elements are arrays of equal shape that are stacked along a new
// first dimension: [1,2] and [3,4] become an array with dimensions {2,2}.
Datum ExecEvalArray(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    ArrayEvalState *astate = (ArrayEvalState *) state;
    ArrayExpr *arrayExpr = (ArrayExpr *) state->exprNode;
    Oid element_type = arrayExpr->element_typeid;
    int nelems = list_length(astate->elementStates);

    *isNull = false;
    SET_DONE(isDone, ExprSingleResult);

    if (!arrayExpr->multidims) {
        if (nelems == 0)
            return PointerGetDatum(construct_empty_array(element_type));
        Datum *dvalues = palloc_array<Datum>(nelems);
        bool *dnulls = palloc_array<bool>(nelems);
        int i = 0;
        for (ListItem *lc = list_head(astate->elementStates); lc != nullptr; lc = lnext(lc), i++)
            dvalues[i] = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &dnulls[i]);
        int dims[1] = {nelems};
        int lbs[1] = {1};
        return PointerGetDatum(construct_md_array(dvalues, dnulls, 1, dims, lbs, element_type, astate->elemLen,
                                                  astate->elemByVal, astate->elemAlign));
    }

    int ndims = 0;
    int elem_ndims = 0;
    int *elem_dims = nullptr;
    int *elem_lbs = nullptr;
    bool firstone = true;
    bool havenulls = false;
    bool haveempty = false;
    // The extra entry keeps the request above zero bytes for an empty list.
    ArrayValue **subarrays = palloc_array<ArrayValue *>(nelems + 1);
    int nsub = 0;
    int nbytes = 0;
    int nitems = 0;
    for (ListItem *lc = list_head(astate->elementStates); lc != nullptr; lc = lnext(lc)) {
        bool eisnull;
        Datum arraydatum = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &eisnull);
        if (eisnull) {
            // Null and dimensionless elements are only noted here and judged after the loop: if
            // there is nothing else the result is an empty array, but together with real subarrays
            // they make the shape ragged.
            haveempty = true;
            continue;
        }
        ArrayValue *array = DatumGetArrayTypeP(arraydatum);
        if (element_type != ARR_ELEMTYPE(array))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("cannot merge incompatible arrays"),
                            errdetail("Array with element type %s cannot be included in ARRAY construct with "
                                      "element type %s.",
                                      format_type_be(ARR_ELEMTYPE(array)), format_type_be(element_type))));
        int this_ndims = ARR_NDIM(array);
        if (this_ndims <= 0) {
            haveempty = true;
            continue;
        }
        // The first real subarray sets the shape. The later ones must match it in the number of
        // dimensions, in their sizes and in their lower bounds.
        if (firstone) {
            elem_ndims = this_ndims;
            ndims = elem_ndims + 1;
            if (ndims > MAXDIM)
                ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                                errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", ndims,
                                       MAXDIM)));
            elem_dims = palloc_array<int>(elem_ndims);
            memcpy(elem_dims, ARR_DIMS(array), elem_ndims * sizeof(int));
            elem_lbs = palloc_array<int>(elem_ndims);
            memcpy(elem_lbs, ARR_LBOUND(array), elem_ndims * sizeof(int));
            firstone = false;
        } else if (elem_ndims != this_ndims || memcmp(elem_dims, ARR_DIMS(array), elem_ndims * sizeof(int)) != 0 ||
                   memcmp(elem_lbs, ARR_LBOUND(array), elem_ndims * sizeof(int)) != 0) {
            ragged_array();
        }
        subarrays[nsub++] = array;
        // Only the data part counts. The result gets a single header and at most one null bitmap,
        // whose size is added after the loop.
        nbytes += (int) (ARR_SIZE(array) - ARR_DATA_OFFSET(array));
        nitems += ArrayGetNItems(this_ndims, ARR_DIMS(array));
        havenulls |= ARR_HASNULL(array);
    }
    if (haveempty) {
        if (ndims == 0)
            return PointerGetDatum(construct_empty_array(element_type));
        ragged_array();
    }
    if (ndims == 0)
        return PointerGetDatum(construct_empty_array(element_type));

    int dims[MAXDIM], lbs[MAXDIM];
    // The new first dimension counts the subarrays and starts at 1; the others are taken over from
    // the subarrays. Three subarrays of {2,4} give {3,2,4}.
    dims[0] = nsub;
    lbs[0] = 1;
    for (int i = 1; i < ndims; i++) {
        dims[i] = elem_dims[i - 1];
        lbs[i] = elem_lbs[i - 1];
    }
    int dataoffset = 0;
    // A null bitmap is made only if a subarray has nulls. A non-zero dataoffset marks its presence
    // and also says where the data begins; without a bitmap it stays 0 and the plain overhead is
    // added instead.
    if (havenulls) {
        dataoffset = (int) ARR_OVERHEAD_WITHNULLS(ndims, nitems);
        nbytes += dataoffset;
    } else {
        nbytes += (int) ARR_OVERHEAD_NONULLS(ndims);
    }
    // Zeroed memory leaves padding bytes in a defined state.
    ArrayValue *result = (ArrayValue *) palloc0(nbytes);
    SET_VARSIZE(result, nbytes);
    result->ndim = ndims;
    result->dataoffset = dataoffset;
    result->elemtype = element_type;
    // The header fields, ndim and dataoffset above all, must be in place before ARR_DATA_PTR and
    // ARR_NULLBITMAP are used on the result, since those derive their positions from them.
    memcpy(ARR_DIMS(result), dims, ndims * sizeof(int));
    memcpy(ARR_LBOUND(result), lbs, ndims * sizeof(int));
    char *dat = ARR_DATA_PTR(result);
    int iitem = 0;
    for (int i = 0; i < nsub; i++) {
        ArrayValue *sub = subarrays[i];
        int len = (int) (ARR_SIZE(sub) - ARR_DATA_OFFSET(sub));
        memcpy(dat, ARR_DATA_PTR(sub), len);
        dat += len;
        int items = ArrayGetNItems(ARR_NDIM(sub), ARR_DIMS(sub));
        // iitem is the position of the subarray's first element in the whole result, so subarrays
        // of four elements put their bits at 0, 4 and 8.
        if (havenulls)
            array_bitmap_copy(ARR_NULLBITMAP(result), iitem, ARR_NULLBITMAP(sub), 0, items);
        iitem += items;
    }
    return PointerGetDatum(result);
}

/* ---------------------------------------------------------------------
 * Rows, COALESCE, GREATEST/LEAST, tests
 * --------------------------------------------------------------------- */

void ShutdownTupleDescRef(Datum arg)
{
    // Runs when the expression context is shut down. The argument is the address of the cache
    // field inside the state, not the descriptor itself. The null left there makes the next
    // get_cached_rowtype look the type up and register the callback again.
    TupleDesc *cache_field = (TupleDesc *) DatumGetPointer(arg);
    /* The cached descriptor is a private copy in per-query memory; forgetting it is the release. */
    *cache_field = nullptr;
}

// Returns the descriptor of a row type, remembered in a field of the caller's state. It is looked
// up again when the type or modifier differs from the last one, which can happen from row to row
// with record values.
TupleDesc get_cached_rowtype(Oid type_id, int32 typmod, TupleDesc *cache_field, ExprContext *econtext)
{
    TupleDesc tupDesc = *cache_field;
    if (tupDesc == nullptr || type_id != tupDesc->tdtypeid || typmod != tupDesc->tdtypmod) {
        MemoryContext old = MemoryContextSwitchTo(econtext->perQueryMemory);
        TupleDesc fresh = lookup_rowtype_tupdesc_copy(type_id, typmod);
        // The copy is stamped with the requested pair because the comparison above uses it. If the
        // lookup returned other labels, the cache would miss on each call.
        fresh->tdtypeid = type_id;
        fresh->tdtypmod = typmod;
        MemoryContextSwitchTo(old);
        // A callback is registered only when the field was empty. When an older descriptor is
        // replaced, the one registered for it still covers the same field.
        if (*cache_field == nullptr)
            RegisterExprContextCallback(econtext, ShutdownTupleDescRef, PointerGetDatum(cache_field));
        *cache_field = tupDesc = fresh;
    }
    return tupDesc;
}

/* A composite datum wrapped as a tuple of its own length. */
HeapTupleData wrap_composite(HeapTupleHeader tuple)
{
    // The data is not copied: t_data points at the given datum, which must outlive the wrapper.
    // The tuple has no position and no table, so those fields get their invalid values.
    HeapTupleData tmptup;
    tmptup.t_len = VARSIZE(tuple);
    ItemPointerSetInvalid(&tmptup.t_self);
    tmptup.t_tableOid = InvalidOid;
    tmptup.t_data = tuple;
    return tmptup;
}

// Forms a composite value from the argument expressions, using the descriptor prepared by
// init_row_expr. Column types were compared there, so nothing is checked per row.
Datum ExecEvalRow(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    RowEvalState *rstate = (RowEvalState *) state;
    *isNull = false;
    SET_DONE(isDone, ExprSingleResult);
    int natts = rstate->rowDesc->natts;
    Datum *values = palloc0_array<Datum>(natts + 1);
    bool *isnull = palloc_array<bool>(natts + 1);
    // Columns start out as null, so those without an argument stay null: two arguments for a type
    // of four columns leave the last two null. The extra entry avoids a request of zero bytes for
    // a row without columns.
    memset(isnull, true, (natts + 1) * sizeof(bool));
    int i = 0;
    for (ListItem *lc = list_head(rstate->argStates); lc != nullptr; lc = lnext(lc), i++)
        values[i] = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &isnull[i]);
    HeapTuple tuple = heap_form_tuple(rstate->rowDesc, values, isnull);
    pfree(values);
    pfree(isnull);
    return PointerGetDatum(tuple->t_data);
}

// Compares two rows column by column and stops at the first pair that differs; later columns are
// not evaluated. A null met before that makes the result null. So (1, 5) < (2, null) is true, as
// the first column decides, while (1, null) < (1, 5) is null.
Datum ExecEvalRowCompare(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    RowCompareEvalState *rstate = (RowCompareEvalState *) state;
    RowCompareType rctype = ((RowCompareExpr *) state->exprNode)->rctype;
    int32 cmpresult = 0;
    SET_DONE(isDone, ExprSingleResult);
    *isNull = true;
    int i = 0;
    for (ListItem *l = list_head(rstate->leftArgs), *r = list_head(rstate->rightArgs); l != nullptr;
         l = lnext(l), r = lnext(r), i++) {
        FunctionCallFrame locfcinfo;
        InitFunctionCallFrame(locfcinfo, &rstate->compareFuncs[i], 2, rstate->collations[i], nullptr, nullptr);
        locfcinfo.args[0] = eval_no_set((ExprEvalState *) lfirst(l), econtext, &locfcinfo.arg_nulls[0]);
        locfcinfo.args[1] = eval_no_set((ExprEvalState *) lfirst(r), econtext, &locfcinfo.arg_nulls[1]);
        // *isNull was set to true at the start, so the returns inside the loop give null without
        // further ado. It is cleared once the comparison has an outcome.
        if (rstate->compareFuncs[i].is_strict && (locfcinfo.arg_nulls[0] || locfcinfo.arg_nulls[1]))
            return (Datum) 0;
        locfcinfo.is_null = false;
        cmpresult = DatumGetInt32(FunctionCallInvoke(&locfcinfo));
        if (locfcinfo.is_null)
            return (Datum) 0;
        if (cmpresult != 0)
            break;
    }
    bool result;
    // cmpresult is still 0 if the columns were equal throughout, which satisfies the two kinds
    // that include equality and fails the strict ones. Other comparison kinds are not expected in
    // this node and raise an error.
    switch (rctype) {
    case RCT_LESS:
        result = cmpresult < 0;
        break;
    case RCT_LESS_EQUAL:
        result = cmpresult <= 0;
        break;
    case RCT_GREATER_EQUAL:
        result = cmpresult >= 0;
        break;
    case RCT_GREATER:
        result = cmpresult > 0;
        break;
    default:
        elog(ERROR, "unrecognized RowCompareType: %d", (int) rctype);
        result = false;
        break;
    }
    *isNull = false;
    return BoolGetDatum(result);
}

// Returns the first argument that is not null and leaves the later ones unevaluated, so an error
// or a side effect in them does not occur.
Datum ExecEvalCoalesce(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    CoalesceEvalState *cstate = (CoalesceEvalState *) state;
    SET_DONE(isDone, ExprSingleResult);
    for (ListItem *lc = list_head(cstate->argStates); lc != nullptr; lc = lnext(lc)) {
        Datum value = eval_no_set((ExprEvalState *) lfirst(lc), econtext, isNull);
        if (!*isNull)
            return value;
    }
    *isNull = true;
    return (Datum) 0;
}

// Finds the smallest or largest of the arguments with a three-way comparison function. Nulls are
// passed over, so the result is null only if no argument has a value. GREATEST of 3, null, 7
// starts with 3, skips the null, and takes 7 because comparing 3 with 7 gives a negative number.
// On a tie the earlier value stays.
Datum ExecEvalMinMax(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    MinMaxEvalState *mstate = (MinMaxEvalState *) state;
    MinMaxExpr *minmax = (MinMaxExpr *) state->exprNode;
    Datum result = (Datum) 0;
    SET_DONE(isDone, ExprSingleResult);
    *isNull = true;
    FunctionCallFrame locfcinfo;
    InitFunctionCallFrame(locfcinfo, mstate->compareFunc, 2, minmax->inputcollid, nullptr, nullptr);
    // Set once for the reused frame, since nulls are skipped before they can reach the comparison.
    locfcinfo.arg_nulls[0] = false;
    locfcinfo.arg_nulls[1] = false;
    for (ListItem *lc = list_head(mstate->argStates); lc != nullptr; lc = lnext(lc)) {
        bool valueIsNull;
        Datum value = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &valueIsNull);
        if (valueIsNull)
            continue;
        if (*isNull) {
            result = value;
            *isNull = false;
            continue;
        }
        locfcinfo.args[0] = result;
        locfcinfo.args[1] = value;
        locfcinfo.is_null = false;
        int32 cmpresult = DatumGetInt32(FunctionCallInvoke(&locfcinfo));
        // A comparison that gives null does not count, and the current candidate stays.
        if (locfcinfo.is_null)
            continue;
        if (cmpresult > 0 && minmax->op == MINMAX_LEAST)
            result = value;
        else if (cmpresult < 0 && minmax->op == MINMAX_GREATEST)
            result = value;
    }
    return result;
}

// Evaluates the XML constructs, one case per operation. *isNull starts as true, so a bare return
// inside a case yields null. A case that has a result clears the flag before returning it, except
// for the processing instruction, where xmlpi receives the pointer.
Datum ExecEvalXml(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    XmlEvalState *xmlExpr = (XmlEvalState *) state;
    XmlExpr *xexpr = (XmlExpr *) state->exprNode;
    if (isDone != nullptr)
        *isDone = ExprSingleResult;
    *isNull = true;
    bool argnull;
    switch (xexpr->op) {
    case XMLOP_CONCAT: {
        List *values = NIL;
        ListItem *arg;
        foreach (arg, xmlExpr->argStates) {
            Datum value = ExecEvalExpr((ExprEvalState *) lfirst(arg), econtext, &argnull, nullptr);
            // Null arguments are left out of the concatenation. If there is nothing left, the
            // result is null.
            if (!argnull)
                values = lappend(values, DatumGetPointer(value));
        }
        if (values == NIL)
            return (Datum) 0;
        *isNull = false;
        return PointerGetDatum(xmlconcat(values));
    }
    case XMLOP_ELEMENT:
        *isNull = false;
        // xmlelement gets the state and the context instead of values, as the arguments have not
        // been evaluated at this point.
        return PointerGetDatum(xmlelement(xmlExpr, econtext));
    case XMLOP_FOREST: {
        StringInfoData buf;
        initStringInfo(&buf);
        ListItem *name = list_head(xexpr->arg_names);
        ListItem *arg;
        foreach (arg, xmlExpr->namedArgs) {
            ExprEvalState *e = (ExprEvalState *) lfirst(arg);
            Datum value = ExecEvalExpr(e, econtext, &argnull, nullptr);
            const char *argname = strVal(lfirst(name));
            // The name list runs in step with the arguments. The name must advance before a null
            // value is skipped, or the following values would appear under the wrong names.
            name = lnext(name);
            if (argnull)
                continue;
            appendStringInfo(&buf, "<%s>%s</%s>", argname,
                             map_sql_value_to_xml_value(value, exprType((Node *) e->exprNode), true), argname);
            *isNull = false;
        }
        // The flag is still true if no argument had a value; then the unused buffer is released
        // and the result is null.
        if (*isNull) {
            pfree(buf.data);
            return (Datum) 0;
        }
        return PointerGetDatum(stringinfo_to_xmltype(&buf));
    }
    case XMLOP_PARSE: {
        Assert(list_length(xmlExpr->argStates) == 2);
        Datum value = ExecEvalExpr((ExprEvalState *) linitial(xmlExpr->argStates), econtext, &argnull, nullptr);
        if (argnull)
            return (Datum) 0;
        text *data = DatumGetTextPP(value);
        value = ExecEvalExpr((ExprEvalState *) lsecond(xmlExpr->argStates), econtext, &argnull, nullptr);
        if (argnull)
            return (Datum) 0;
        *isNull = false;
        return PointerGetDatum(xmlparse(data, xexpr->xmloption, DatumGetBool(value)));
    }
    case XMLOP_PI: {
        text *arg = nullptr;
        // The argument is optional. argnull tells a null argument from an absent one, which arg
        // alone could not, being a null pointer in both cases.
        argnull = false;
        if (xmlExpr->argStates != NIL) {
            Assert(list_length(xmlExpr->argStates) == 1);
            Datum value = ExecEvalExpr((ExprEvalState *) linitial(xmlExpr->argStates), econtext, &argnull, nullptr);
            if (!argnull)
                arg = DatumGetTextPP(value);
        }
        return PointerGetDatum(xmlpi(xexpr->name, arg, argnull, isNull));
    }
    case XMLOP_ROOT: {
        Assert(list_length(xmlExpr->argStates) == 3);
        ListItem *item = list_head(xmlExpr->argStates);
        Datum value = ExecEvalExpr((ExprEvalState *) lfirst(item), econtext, &argnull, nullptr);
        if (argnull)
            return (Datum) 0;
        xmltype *data = DatumGetXmlP(value);
        item = lnext(item);
        value = ExecEvalExpr((ExprEvalState *) lfirst(item), econtext, &argnull, nullptr);
        // A null version does not make the result null; it is handed on as a null pointer. Only a
        // null document in the first argument has that effect.
        text *version = argnull ? nullptr : DatumGetTextPP(value);
        item = lnext(item);
        value = ExecEvalExpr((ExprEvalState *) lfirst(item), econtext, &argnull, nullptr);
        int standalone = DatumGetInt32(value);
        *isNull = false;
        return PointerGetDatum(xmlroot(data, version, standalone));
    }
    case XMLOP_SERIALIZE: {
        Assert(list_length(xmlExpr->argStates) == 1);
        Datum value = ExecEvalExpr((ExprEvalState *) linitial(xmlExpr->argStates), econtext, &argnull, nullptr);
        if (argnull)
            return (Datum) 0;
        *isNull = false;
        return PointerGetDatum(xmltotext_with_xmloption(DatumGetXmlP(value), xexpr->xmloption));
    }
    case XMLOP_IS_DOCUMENT: {
        Assert(list_length(xmlExpr->argStates) == 1);
        Datum value = ExecEvalExpr((ExprEvalState *) linitial(xmlExpr->argStates), econtext, &argnull, nullptr);
        if (argnull)
            return (Datum) 0;
        *isNull = false;
        return BoolGetDatum(xml_is_document(DatumGetXmlP(value)));
    }
    }
    elog(ERROR, "unrecognized XML operation");
    return (Datum) 0;
}

// Answers IS NULL and IS NOT NULL; the answer itself is not null. For a row value the test goes by
// its columns: IS NULL holds if the live columns are null throughout, IS NOT NULL if none of them
// is. A row (1, null) therefore gives false for both.
Datum ExecEvalNullTest(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    NullTestEvalState *nstate = (NullTestEvalState *) state;
    NullTest *ntest = (NullTest *) state->exprNode;
    Datum result = nstate->argState->evalFunc(nstate->argState, econtext, isNull, isDone);
    // When the argument is a set that has ended there is no value to test, so the end is passed on
    // untouched.
    if (isDone != nullptr && *isDone == ExprEndResult)
        return result;
    if (ntest->nulltesttype != NULLTEST_IS_NULL && ntest->nulltesttype != NULLTEST_IS_NOT_NULL)
        elog(ERROR, "unrecognized nulltesttype: %d", (int) ntest->nulltesttype);
    bool isNullTest = ntest->nulltesttype == NULLTEST_IS_NULL;
    if (ntest->argisrow && !*isNull) {
        // Reached only for a row value that is itself not null. A null one is settled below like a
        // scalar.
        HeapTupleHeader tuple = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(result));
        TupleDesc tupDesc = get_cached_rowtype(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple),
                                               &nstate->rowDescCache, econtext);
        HeapTupleData tmptup = wrap_composite(tuple);
        for (int att = 1; att <= tupDesc->natts; att++) {
            if (tupDesc->attrs[att - 1]->attisdropped)
                continue;
            // The first live column that is not in the asked-for state decides. A column that is a
            // row in its turn is judged by its own null flag alone and not searched. If there is
            // no live column, both tests give true.
            if (heap_attisnull(&tmptup, att) != isNullTest)
                return BoolGetDatum(false);
        }
        return BoolGetDatum(true);
    }
    bool wasNull = *isNull;
    *isNull = false;
    return BoolGetDatum(wasNull == isNullTest);
}

// Maps a boolean that may be null onto plain true or false. For a null, IS NOT TRUE, IS NOT FALSE
// and IS UNKNOWN are true, and the other three are false.
Datum ExecEvalBooleanTest(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    OneArgEvalState *bstate = (OneArgEvalState *) state;
    BooleanTest *btest = (BooleanTest *) state->exprNode;
    Datum result = bstate->argState->evalFunc(bstate->argState, econtext, isNull, isDone);
    if (isDone != nullptr && *isDone == ExprEndResult)
        return result;
    bool wasNull = *isNull;
    // The datum of a null carries no meaning, so it is not read; value is simply false then.
    bool value = !wasNull && DatumGetBool(result);
    *isNull = false;
    switch (btest->booltesttype) {
    case BOOLTEST_IS_TRUE:
        return BoolGetDatum(!wasNull && value);
    case BOOLTEST_IS_NOT_TRUE:
        return BoolGetDatum(wasNull || !value);
    case BOOLTEST_IS_FALSE:
        return BoolGetDatum(!wasNull && !value);
    case BOOLTEST_IS_NOT_FALSE:
        return BoolGetDatum(wasNull || value);
    case BOOLTEST_IS_UNKNOWN:
        return BoolGetDatum(wasNull);
    case BOOLTEST_IS_NOT_UNKNOWN:
        return BoolGetDatum(!wasNull);
    default:
        elog(ERROR, "unrecognized booltesttype: %d", (int) btest->booltesttype);
        return (Datum) 0;
    }
}

/* ---------------------------------------------------------------------
 * Domains, composite values, conversions
 * --------------------------------------------------------------------- */

Datum ExecEvalCoerceToDomain(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    // Passes the argument's value through unchanged after testing it against the domain's
    // constraints, which ExecInitExpr has put into domainChecks. The list is walked in its order,
    // and the first constraint that fails raises the error.
    CoerceToDomainEvalState *dstate = (CoerceToDomainEvalState *) state;
    CoerceToDomain *ctest = (CoerceToDomain *) state->exprNode;
    Datum result = dstate->argState->evalFunc(dstate->argState, econtext, isNull, isDone);
    if (isDone != nullptr && *isDone == ExprEndResult)
        return result;
    for (ListItem *lc = list_head(dstate->domainChecks); lc != nullptr; lc = lnext(lc)) {
        DomainCheckEntry *con = (DomainCheckEntry *) lfirst(lc);
        switch (con->constraintType) {
        case DOM_CONSTRAINT_NOTNULL:
            if (*isNull)
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("domain %s does not allow null values", format_type_be(ctest->resulttype))));
            break;
        case DOM_CONSTRAINT_CHECK: {
            // The check expression reads the value through ExecEvalCoerceToDomainValue. It may
            // contain a coercion to another domain, which uses the same two fields, so they are
            // saved and restored around each check.
            Datum save_datum = econtext->domainValue;
            bool save_isNull = econtext->domainIsNull;
            econtext->domainValue = result;
            econtext->domainIsNull = *isNull;
            bool conIsNull;
            Datum conResult = eval_no_set(con->check, econtext, &conIsNull);
            // A check that evaluates to null passes, as SQL prescribes for constraints; only a
            // definite false is a violation.
            if (!conIsNull && !DatumGetBool(conResult))
                ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                errmsg("value for domain %s violates check constraint \"%s\"",
                                       format_type_be(ctest->resulttype), con->name)));
            econtext->domainValue = save_datum;
            econtext->domainIsNull = save_isNull;
            break;
        }
        default:
            elog(ERROR, "unrecognized constraint type: %d", (int) con->constraintType);
        }
    }
    return result;
}

// Gives a domain's check expression the value under test, which ExecEvalCoerceToDomain has placed
// in the context.
Datum ExecEvalCoerceToDomainValue(ExprEvalState *, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    SET_DONE(isDone, ExprSingleResult);
    *isNull = econtext->domainIsNull;
    return econtext->domainValue;
}

// Takes one column out of a composite value. A null row gives a null column.
Datum ExecEvalFieldSelect(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FieldSelectEvalState *fstate = (FieldSelectEvalState *) state;
    FieldSelect *fselect = (FieldSelect *) state->exprNode;
    int16 fieldnum = fselect->fieldnum;
    Datum tupDatum = fstate->argState->evalFunc(fstate->argState, econtext, isNull, isDone);
    if (*isNull)
        return tupDatum;
    HeapTupleHeader tuple = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(tupDatum));
    // The descriptor is found from the label in the value itself, so a single state can handle
    // record values of differing types. The checks on number and type below are made on each row
    // for the same reason.
    TupleDesc tupDesc = get_cached_rowtype(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple),
                                           &fstate->rowDescCache, econtext);
    if (fieldnum <= 0)
        elog(ERROR, "unsupported reference to system column %d in FieldSelect", fieldnum);
    if (fieldnum > tupDesc->natts)
        elog(ERROR, "attribute number %d exceeds number of columns %d", fieldnum, tupDesc->natts);
    Form_qx_attribute attr = tupDesc->attrs[fieldnum - 1];
    // The column has been dropped from the row type, so it is read as null and no type comparison
    // is made.
    if (attr->attisdropped) {
        *isNull = true;
        return (Datum) 0;
    }
    if (fselect->resulttype != attr->atttypid)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("attribute %d has wrong type", fieldnum),
                        errdetail("Table has type %s, but query expects %s.", format_type_be(attr->atttypid),
                                  format_type_be(fselect->resulttype))));
    HeapTupleData tmptup = wrap_composite(tuple);
    return heap_getattr(&tmptup, fieldnum, tupDesc, isNull);
}

// Builds a new row in which some columns are replaced: the old row is taken apart, the new values
// are put in, and a tuple is formed from the result. A null input counts as a row whose columns
// are all null, so the result is a row in either case.
Datum ExecEvalFieldStore(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FieldStoreEvalState *fstate = (FieldStoreEvalState *) state;
    FieldStore *fstore = (FieldStore *) state->exprNode;
    Datum tupDatum = fstate->argState->evalFunc(fstate->argState, econtext, isNull, isDone);
    if (isDone != nullptr && *isDone == ExprEndResult)
        return tupDatum;
    TupleDesc tupDesc = get_cached_rowtype(fstore->resulttype, -1, &fstate->rowDescCache, econtext);
    int natts = tupDesc->natts;
    Datum *values = palloc0_array<Datum>(natts + 1);
    bool *isnull = palloc_array<bool>(natts + 1);
    if (*isNull) {
        memset(isnull, true, (natts + 1) * sizeof(bool));
    } else {
        HeapTupleHeader tuphdr = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(tupDatum));
        HeapTupleData tmptup = wrap_composite(tuphdr);
        heap_deform_tuple(&tmptup, tupDesc, values, isnull);
    }
    Datum save_datum = econtext->caseValue;
    bool save_isNull = econtext->caseIsNull;
    // The column numbers and the new values are parallel lists. Numbers start at 1, so column 3 is
    // values[2]. If a column appears twice, the second expression sees the value stored by the
    // first.
    ListItem *fn = list_head(fstore->fieldnums);
    for (ListItem *lc = list_head(fstate->newValues); lc != nullptr; lc = lnext(lc), fn = lnext(fn)) {
        int fieldnum = lfirst_int(fn);
        Assert(fieldnum > 0 && fieldnum <= natts);
        /* A nested assignment into the column sees its old value. */
        econtext->caseValue = values[fieldnum - 1];
        econtext->caseIsNull = isnull[fieldnum - 1];
        values[fieldnum - 1] = eval_no_set((ExprEvalState *) lfirst(lc), econtext, &isnull[fieldnum - 1]);
    }
    // Restored after the last field, so that an enclosing expression finds its own case value
    // again.
    econtext->caseValue = save_datum;
    econtext->caseIsNull = save_isNull;
    HeapTuple tuple = heap_form_tuple(tupDesc, values, isnull);
    pfree(values);
    pfree(isnull);
    *isNull = false;
    return PointerGetDatum(tuple->t_data);
}

// The two types share one representation, so the datum goes through unchanged, along with its null
// flag and set status.
Datum ExecEvalRelabelType(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    OneArgEvalState *gstate = (OneArgEvalState *) state;
    return gstate->argState->evalFunc(gstate->argState, econtext, isNull, isDone);
}

// Converts a value by printing it with the source type's output function and reading the text with
// the result type's input function, as in turning the number 42 into the text "42".
Datum ExecEvalCoerceViaIO(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    CoerceViaIOEvalState *iostate = (CoerceViaIOEvalState *) state;
    Datum inputval = iostate->argState->evalFunc(iostate->argState, econtext, isNull, isDone);
    if (isDone != nullptr && *isDone == ExprEndResult)
        return inputval;
    char *string = *isNull ? nullptr : OutputFunctionCall(&iostate->outputFunc, inputval);
    // The input function's call is made for a null as well, with a null string. Whether the result
    // is null is decided by the argument alone.
    Datum result = InputFunctionCall(&iostate->inputFunc, string, iostate->inputTypeParam, -1);
    *isNull = string == nullptr;
    return result;
}

// Converts an array by converting its elements. Without an element function the two element types
// share a representation, and a copy under the new label is enough.
Datum ExecEvalArrayCoerceExpr(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    ArrayCoerceEvalState *astate = (ArrayCoerceEvalState *) state;
    ArrayCoerceExpr *acoerce = (ArrayCoerceExpr *) state->exprNode;
    Datum result = astate->argState->evalFunc(astate->argState, econtext, isNull, isDone);
    if (*isNull || (isDone != nullptr && *isDone == ExprEndResult))
        return result;
    varlena *src = qx_detoast_datum((varlena *) DatumGetPointer(result));
    if (!OidIsValid(acoerce->elemfuncid)) {
        /* A relabelling: a fresh copy with the new element type. */
        ArrayValue *array = (ArrayValue *) palloc(VARSIZE(src));
        memcpy(array, src, VARSIZE(src));
        array->elemtype = astate->resultElemType;
        return PointerGetDatum(array);
    }
    // The element function is resolved on the first array that needs it, which also checks the
    // execute right once. It is kept in per-query memory for the rows that follow.
    if (astate->elemFunc.function_oid == InvalidOid) {
        check_execute_right(acoerce->elemfuncid);
        fmgr_info_cxt(acoerce->elemfuncid, &astate->elemFunc, econtext->perQueryMemory);
        astate->elemFunc.call_expr = (Node *) acoerce;
    }
    FunctionCallFrame locfcinfo;
    InitFunctionCallFrame(locfcinfo, &astate->elemFunc, 3, InvalidOid, nullptr, nullptr);
    // The first argument brings the source array to array_map, which calls the function for the
    // elements. The type modifier and the flag for an explicit cast are the same for each of them.
    locfcinfo.args[0] = PointerGetDatum(src);
    locfcinfo.args[1] = Int32GetDatum(acoerce->resulttypmod);
    locfcinfo.args[2] = BoolGetDatum(acoerce->isExplicit);
    locfcinfo.arg_nulls[0] = locfcinfo.arg_nulls[1] = locfcinfo.arg_nulls[2] = false;
    return array_map(&locfcinfo, ((ArrayValue *) src)->elemtype, astate->resultElemType,
                     (ArrayMapCache *) astate->mapState);
}

// Converts a composite value to another row type, matching columns by name. The conversion map is
// built from both descriptors on first use and kept for later rows.
Datum ExecEvalConvertRowtype(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    ConvertRowtypeEvalState *cstate = (ConvertRowtypeEvalState *) state;
    ConvertRowtypeExpr *convert = (ConvertRowtypeExpr *) state->exprNode;
    Datum tupDatum = cstate->argState->evalFunc(cstate->argState, econtext, isNull, isDone);
    if (*isNull)
        return tupDatum;
    HeapTupleHeader tuple = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(tupDatum));
    // get_cached_rowtype fills the field given by address. A shutdown of the context sets both
    // fields to null through the registered callback, and the map built from the old descriptors
    // must then be rebuilt too, hence the reset of mapReady.
    if (cstate->inDesc == nullptr) {
        get_cached_rowtype(exprType((Node *) convert->arg), -1, &cstate->inDesc, econtext);
        cstate->mapReady = false;
    }
    if (cstate->outDesc == nullptr) {
        get_cached_rowtype(convert->resulttype, -1, &cstate->outDesc, econtext);
        cstate->mapReady = false;
    }
    if (!cstate->mapReady) {
        MemoryContext old = MemoryContextSwitchTo(econtext->perQueryMemory);
        cstate->conversionMap = convert_tuples_by_name(cstate->inDesc, cstate->outDesc, "could not convert row type");
        // A separate flag is needed because a null map is a valid outcome, meaning that no
        // conversion is required.
        cstate->mapReady = true;
        MemoryContextSwitchTo(old);
    }
    if (cstate->conversionMap == nullptr)
        return tupDatum;
    HeapTupleData tmptup = wrap_composite(tuple);
    HeapTuple result = do_convert_tuple(&tmptup, (RowConversionMap *) cstate->conversionMap);
    return PointerGetDatum(result->t_data);
}

// Evaluating this node raises an error. It has a routine so that an expression tree containing it
// can still be built.
Datum ExecEvalCurrentOfExpr(ExprEvalState *, ExprContext *, bool *isNull, ExprDoneCond *isDone)
{
    SET_DONE(isDone, ExprSingleResult);
    *isNull = true;
    elog(ERROR, "CURRENT OF cannot be executed");
    return (Datum) 0;
}

/* ---------------------------------------------------------------------
 * Initialisation
 * --------------------------------------------------------------------- */

template <typename State>
State *make_state(NodeTag tag, ExprStateEvalFunc fn)
{
    // The memory is zeroed, and the initialisation code counts on it: lists start as NIL, and
    // cached descriptors, junkFilter and mapReady start unset. The cast requires that a state type
    // has an ExprEvalState at its very beginning.
    State *state = palloc0_object<State>();
    ExprEvalState *head = (ExprEvalState *) state;
    head->type = tag;
    head->evalFunc = fn;
    return state;
}

// Keeps the order and length of the list, so the states can be walked in parallel with the
// expressions. ExecEvalXml and ExecEvalFieldStore do so.
List *init_list(List *exprs, PlanNodeState *parent)
{
    List *states = NIL;
    for (ListItem *lc = list_head(exprs); lc != nullptr; lc = lnext(lc))
        states = lappend(states, ExecInitExpr((Expr *) lfirst(lc), parent));
    return states;
}

// Common setup of the states built around a function call. The function is not resolved here, so a
// call that is never evaluated does not have its execute right checked. exprNode is filled in by
// ExecInitExpr at its end, before the first evaluation needs it.
ExprEvalState *init_func_call(FuncCallEvalState *fstate, List *args, PlanNodeState *parent)
{
    fstate->argStates = init_list(args, parent);
    fstate->resolvedFunc.function_oid = InvalidOid; /* resolved on the first evaluation */
    return &fstate->xprstate;
}

ExprEvalState *init_row_expr(RowExpr *rowexpr, PlanNodeState *parent)
{
    RowEvalState *rstate = make_state<RowEvalState>(T_RowEvalState, ExecEvalRow);
    // An anonymous row gets a descriptor made from its arguments, and blessing registers it so
    // that the finished value can be identified later. A named row type uses its own descriptor.
    if (rowexpr->row_typeid == RECORDOID) {
        rstate->rowDesc = ExecTypeFromExprList(rowexpr->args, rowexpr->colnames);
        BlessTupleDesc(rstate->rowDesc);
    } else {
        rstate->rowDesc = lookup_rowtype_tupdesc_copy(rowexpr->row_typeid, -1);
    }
    int i = 0;
    for (ListItem *lc = list_head(rowexpr->args); lc != nullptr; lc = lnext(lc), i++) {
        Expr *e = (Expr *) lfirst(lc);
        // Types are compared here, once, so that ExecEvalRow can store the values without looking
        // at them.
        if (i < rstate->rowDesc->natts) {
            Form_qx_attribute att = rstate->rowDesc->attrs[i];
            if (att->attisdropped) {
                /* Whatever stands in a dropped column's place becomes a null int4. */
                e = (Expr *) makeNullConst(INT4OID, -1, InvalidOid);
            } else if (exprType((Node *) e) != att->atttypid) {
                ereport_as("ExecInitExpr", ERROR,
                           (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("ROW() column has type %s instead of type %s", format_type_be(exprType((Node *) e)),
                                   format_type_be(att->atttypid))));
            }
        }
        rstate->argStates = lappend(rstate->argStates, ExecInitExpr(e, parent));
    }
    return &rstate->xprstate;
}

// Finds a three-way comparison function for each column pair by way of the operator's family. The
// default argument is evaluated at the call site, so an error raised below names ExecInitExpr and
// not this helper.
ExprEvalState *init_row_compare(RowCompareExpr *rcexpr, PlanNodeState *parent,
                                const char *routine = __builtin_FUNCTION())
{
    RowCompareEvalState *rstate = make_state<RowCompareEvalState>(T_RowCompareEvalState, ExecEvalRowCompare);
    int nopers = list_length(rcexpr->opnos);
    Assert(list_length(rcexpr->largs) == nopers && list_length(rcexpr->rargs) == nopers);
    rstate->leftArgs = init_list(rcexpr->largs, parent);
    rstate->rightArgs = init_list(rcexpr->rargs, parent);
    rstate->compareFuncs = palloc0_array<ResolvedFunction>(nopers + 1);
    rstate->collations = palloc0_array<Oid>(nopers + 1);
    ListItem *op = list_head(rcexpr->opnos), *fam = list_head(rcexpr->opfamilies), *coll = list_head(rcexpr->inputcollids);
    for (int i = 0; i < nopers; i++, op = lnext(op), fam = lnext(fam), coll = lnext(coll)) {
        int strategy;
        Oid lefttype, righttype;
        // The operator may take different types on its two sides, so both are needed to find the
        // matching comparison function in the family.
        get_op_opfamily_properties(lfirst_oid(op), lfirst_oid(fam), false, &strategy, &lefttype, &righttype);
        Oid proc = get_opfamily_proc(lfirst_oid(fam), lefttype, righttype, 1);
        if (!OidIsValid(proc))
            elog_as(routine, ERROR, "missing support function %d(%u,%u) in opfamily %u", 1, lefttype, righttype,
                    lfirst_oid(fam));
        fmgr_info(proc, &rstate->compareFuncs[i]);
        rstate->collations[i] = lfirst_oid(coll);
    }
    return &rstate->xprstate;
}

} // namespace

// Lets other modules apply the same test that init_fcache makes. It returns nothing; a missing
// right raises an error.
void ExecCheckFunctionExecute(Oid funcid)
{
    check_execute_right(funcid);
}

// Calls a function through a frame that the caller has filled in. Strictness is not looked at
// here, so a caller must not come with a null argument to a strict function.
Datum ExecCallFunctionOnce(FunctionCallFrame *fcinfo, bool *isNull)
{
    check_stack_depth();
    return call_counted(fcinfo, isNull, nullptr);
}

// Builds the state tree for an expression by recursion, giving each node the routine that
// evaluates it. Nothing is evaluated yet. States go into the current memory context, which must
// last as long as they are used. The parent plan node is required for aggregates, window functions
// and sub-plans, which raise an error without it. A null node gives a null state, so optional
// parts such as a missing ELSE can be passed in without a test.
ExprEvalState *ExecInitExpr(Expr *node, PlanNodeState *parent)
{
    if (node == nullptr)
        return nullptr;
    check_stack_depth();

    ExprEvalState *state;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *) node;
        // Attribute number 0 stands for the whole row. That form needs a larger state with the
        // owning plan node, from which the junk filter is derived.
        if (var->varattno == 0) {
            WholeRowVarEvalState *wstate = make_state<WholeRowVarEvalState>(T_WholeRowVarEvalState, ExecEvalWholeRowVar);
            wstate->ownerPlan = parent;
            state = &wstate->xprstate;
        } else {
            state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalScalarVar);
        }
        break;
    }
    case T_Const:
        state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalConst);
        break;
    case T_Param: {
        Param *param = (Param *) node;
        if (param->paramkind == PARAM_EXTERNAL)
            state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalParamExtern);
        else if (param->paramkind == PARAM_EXECUTOR)
            state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalParamExec);
        else
            elog(ERROR, "unrecognized paramkind: %d", (int) param->paramkind);
        break;
    }
    case T_Aggref: {
        Aggref *aggref = (Aggref *) node;
        AggrefEvalState *astate = make_state<AggrefEvalState>(T_AggrefEvalState, ExecEvalAggref);
        if (parent == nullptr || !IsA(parent, AggNodeState))
            elog(ERROR, "Aggref found in non-Agg plan node");
        AggNodeState *aggstate = (AggNodeState *) parent;
        // The aggregate is registered with its Agg node, which is how the node learns what to
        // compute.
        aggstate->aggRefs = lcons(astate, aggstate->aggRefs);
        // The count is taken before the arguments are initialised. An aggregate inside them goes
        // through this same case and raises numAggs: with naggs at 1 and the counter at 2
        // afterwards, the nesting is detected.
        int naggs = ++aggstate->numAggs;
        astate->argStates = init_list(aggref->args, parent);
        if (naggs != aggstate->numAggs)
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("aggregate function calls cannot be nested")));
        state = &astate->xprstate;
        break;
    }
    case T_WindowFunc: {
        WindowFunc *wfunc = (WindowFunc *) node;
        WindowFuncEvalState *wstate = make_state<WindowFuncEvalState>(T_WindowFuncEvalState, ExecEvalWindowFunc);
        if (parent == nullptr || !IsA(parent, WindowAggNodeState))
            elog(ERROR, "WindowFunc found in non-WindowAgg plan node");
        WindowAggNodeState *winstate = (WindowAggNodeState *) parent;
        // Registration and the test for nesting work as for aggregates, with the window node's own
        // list and counter.
        winstate->funcs = lcons(wstate, winstate->funcs);
        int nfuncs = ++winstate->numfuncs;
        // Plain aggregates used as window functions are counted separately as well.
        if (wfunc->winagg)
            winstate->numaggs++;
        wstate->argStates = init_list(wfunc->args, parent);
        if (nfuncs != winstate->numfuncs)
            ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("window function calls cannot be nested")));
        state = &wstate->xprstate;
        break;
    }
    case T_ArrayRef: {
        ArrayRef *aref = (ArrayRef *) node;
        ArrayRefEvalState *astate = make_state<ArrayRefEvalState>(T_ArrayRefEvalState, ExecEvalArrayRef);
        astate->upperSubscripts = init_list(aref->refupperindexpr, parent);
        astate->lowerSubscripts = init_list(aref->reflowerindexpr, parent);
        astate->arrayExpr = ExecInitExpr(aref->refexpr, parent);
        // The assigned expression is null for a fetch, and so is the state. ExecEvalArrayRef
        // itself tells the two uses apart by the expression node.
        astate->newValueExpr = ExecInitExpr(aref->refassgnexpr, parent);
        bool arrayByVal;
        get_typlenbyval(aref->refarraytype, &astate->arrayTypeLen, &arrayByVal);
        get_typlenbyvalalign(aref->refelemtype, &astate->elemLen, &astate->elemByVal, &astate->elemAlign);
        state = &astate->xprstate;
        break;
    }
    // Function and operator calls, IS DISTINCT FROM and NULLIF share one state type and tag and
    // differ in their first routine. ExecMakeTableFunctionResult therefore has to look at the node
    // kind as well as the tag.
    case T_FuncExpr:
        state = init_func_call(make_state<FuncCallEvalState>(T_FuncExprEvalState, ExecEvalFunc),
                               ((FuncExpr *) node)->args, parent);
        break;
    case T_OpExpr:
        state = init_func_call(make_state<FuncCallEvalState>(T_FuncExprEvalState, ExecEvalOper),
                               ((OpExpr *) node)->args, parent);
        break;
    case T_DistinctExpr:
        state = init_func_call(make_state<FuncCallEvalState>(T_FuncExprEvalState, ExecEvalDistinct),
                               ((DistinctExpr *) node)->args, parent);
        break;
    case T_NullIfExpr:
        state = init_func_call(make_state<FuncCallEvalState>(T_FuncExprEvalState, ExecEvalNullIf),
                               ((NullIfExpr *) node)->args, parent);
        break;
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpEvalState *sstate = make_state<ScalarArrayOpEvalState>(T_ScalarArrayOpEvalState, ExecEvalScalarArrayOp);
        init_func_call(&sstate->fxprstate, ((ScalarArrayOpExpr *) node)->args, parent);
        sstate->elemType = InvalidOid;
        state = &sstate->fxprstate.xprstate;
        break;
    }
    case T_BoolExpr: {
        BoolExpr *boolexpr = (BoolExpr *) node;
        ExprStateEvalFunc fn;
        switch (boolexpr->boolop) {
        case BOOL_AND:
            fn = ExecEvalAnd;
            break;
        case BOOL_OR:
            fn = ExecEvalOr;
            break;
        case BOOL_NOT:
            fn = ExecEvalNot;
            break;
        default:
            elog(ERROR, "unrecognized boolop: %d", (int) boolexpr->boolop);
            fn = nullptr;
        }
        BoolEvalState *bstate = make_state<BoolEvalState>(T_BoolExprEvalState, fn);
        bstate->argStates = init_list(boolexpr->args, parent);
        state = &bstate->xprstate;
        break;
    }
    case T_SubPlan:
        if (parent == nullptr)
            elog(ERROR, "SubPlan found with no parent plan");
    {
        SubPlanEvalState *sstate = ExecInitSubPlan((SubPlan *) node, parent);
        // The plan node keeps a list of the sub-plans in its expressions, so that it can reach
        // them without walking the state tree.
        parent->subPlans = lappend(parent->subPlans, sstate);
        state = &sstate->xprstate;
        break;
    }
    case T_AlternativeSubPlan:
        if (parent == nullptr)
            elog(ERROR, "AlternativeSubPlan found with no parent plan");
        state = &ExecInitAlternativeSubPlan((AlternativeSubPlan *) node, parent)->xprstate;
        break;
    case T_FieldSelect: {
        FieldSelectEvalState *fstate = make_state<FieldSelectEvalState>(T_FieldSelectEvalState, ExecEvalFieldSelect);
        fstate->argState = ExecInitExpr(((FieldSelect *) node)->arg, parent);
        state = &fstate->xprstate;
        break;
    }
    case T_FieldStore: {
        FieldStore *fstore = (FieldStore *) node;
        FieldStoreEvalState *fstate = make_state<FieldStoreEvalState>(T_FieldStoreEvalState, ExecEvalFieldStore);
        fstate->argState = ExecInitExpr(fstore->arg, parent);
        fstate->newValues = init_list(fstore->newvals, parent);
        state = &fstate->xprstate;
        break;
    }
    case T_RelabelType: {
        OneArgEvalState *gstate = make_state<OneArgEvalState>(T_GenericEvalState, ExecEvalRelabelType);
        gstate->argState = ExecInitExpr(((RelabelType *) node)->arg, parent);
        state = &gstate->xprstate;
        break;
    }
    case T_CoerceViaIO: {
        CoerceViaIO *iocoerce = (CoerceViaIO *) node;
        CoerceViaIOEvalState *iostate = make_state<CoerceViaIOEvalState>(T_CoerceViaIOEvalState, ExecEvalCoerceViaIO);
        iostate->argState = ExecInitExpr(iocoerce->arg, parent);
        Oid iofunc;
        // The input function belongs to the result type and the output function to the argument's
        // type. Both are resolved here and not on first use, so ExecEvalCoerceViaIO can call them
        // at once.
        getTypeInputInfo(iocoerce->resulttype, &iofunc, &iostate->inputTypeParam);
        fmgr_info(iofunc, &iostate->inputFunc);
        bool typisvarlena;
        getTypeOutputInfo(exprType((Node *) iocoerce->arg), &iofunc, &typisvarlena);
        fmgr_info(iofunc, &iostate->outputFunc);
        state = &iostate->xprstate;
        break;
    }
    case T_ArrayCoerceExpr: {
        ArrayCoerceExpr *acoerce = (ArrayCoerceExpr *) node;
        ArrayCoerceEvalState *astate = make_state<ArrayCoerceEvalState>(T_ArrayCoerceEvalState, ExecEvalArrayCoerceExpr);
        astate->argState = ExecInitExpr(acoerce->arg, parent);
        astate->resultElemType = get_element_type(acoerce->resulttype);
        if (!OidIsValid(astate->resultElemType))
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("target type is not an array")));
        astate->elemFunc.function_oid = InvalidOid;
        // array_map gets this cache on each call, so it has to exist before the first evaluation
        // and last as long as the state.
        astate->mapState = palloc0_object<ArrayMapCache>();
        state = &astate->xprstate;
        break;
    }
    case T_ConvertRowtypeExpr: {
        ConvertRowtypeEvalState *cstate =
            make_state<ConvertRowtypeEvalState>(T_ConvertRowtypeEvalState, ExecEvalConvertRowtype);
        cstate->argState = ExecInitExpr(((ConvertRowtypeExpr *) node)->arg, parent);
        state = &cstate->xprstate;
        break;
    }
    case T_CaseExpr: {
        CaseExpr *caseexpr = (CaseExpr *) node;
        CaseEvalState *cstate = make_state<CaseEvalState>(T_CaseEvalState, ExecEvalCase);
        cstate->testArg = ExecInitExpr(caseexpr->arg, parent);
        for (ListItem *lc = list_head(caseexpr->args); lc != nullptr; lc = lnext(lc)) {
            CaseWhen *when = (CaseWhen *) lfirst(lc);
            Assert(IsA(when, CaseWhen));
            // This state is a mere holder of two expressions. ExecEvalCase reads its fields and
            // does not dispatch to it, so it has no routine. exprNode is set by hand because the
            // WHEN node does not pass through ExecInitExpr itself.
            CaseWhenEvalState *wstate = make_state<CaseWhenEvalState>(T_CaseWhenEvalState, nullptr);
            wstate->whenCondition = ExecInitExpr(when->expr, parent);
            wstate->thenResult = ExecInitExpr(when->result, parent);
            wstate->xprstate.exprNode = (Expr *) when;
            cstate->whenClauses = lappend(cstate->whenClauses, wstate);
        }
        cstate->elseResult = ExecInitExpr(caseexpr->defresult, parent);
        state = &cstate->xprstate;
        break;
    }
    case T_CaseTestExpr:
        state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalCaseTestExpr);
        break;
    case T_ArrayExpr: {
        ArrayExpr *arrayexpr = (ArrayExpr *) node;
        ArrayEvalState *astate = make_state<ArrayEvalState>(T_ArrayEvalState, ExecEvalArray);
        astate->elementStates = init_list(arrayexpr->elements, parent);
        get_typlenbyvalalign(arrayexpr->element_typeid, &astate->elemLen, &astate->elemByVal, &astate->elemAlign);
        state = &astate->xprstate;
        break;
    }
    case T_RowExpr:
        state = init_row_expr((RowExpr *) node, parent);
        break;
    case T_RowCompareExpr:
        state = init_row_compare((RowCompareExpr *) node, parent);
        break;
    case T_CoalesceExpr: {
        CoalesceEvalState *cstate = make_state<CoalesceEvalState>(T_CoalesceEvalState, ExecEvalCoalesce);
        cstate->argStates = init_list(((CoalesceExpr *) node)->args, parent);
        state = &cstate->xprstate;
        break;
    }
    case T_MinMaxExpr: {
        MinMaxExpr *minmaxexpr = (MinMaxExpr *) node;
        MinMaxEvalState *mstate = make_state<MinMaxEvalState>(T_MinMaxEvalState, ExecEvalMinMax);
        mstate->argStates = init_list(minmaxexpr->args, parent);
        TypeCacheItem *typentry = lookup_type_cache(minmaxexpr->minmaxtype, TYPECACHE_CMP_PROC_FINFO);
        // A type without a comparison function is refused when the tree is built and not on the
        // first row.
        if (!OidIsValid(typentry->cmp_proc_finfo.function_oid))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("could not identify a comparison function for type %s",
                                   format_type_be(minmaxexpr->minmaxtype))));
        // This points at the type cache's entry, not at a copy, so the entry must stay in place
        // while the state is in use.
        mstate->compareFunc = &typentry->cmp_proc_finfo;
        state = &mstate->xprstate;
        break;
    }
    case T_XmlExpr: {
        XmlExpr *xexpr = (XmlExpr *) node;
        XmlEvalState *xstate = make_state<XmlEvalState>(T_XmlEvalState, ExecEvalXml);
        // These states stay in the order of the node's arg_names, which ExecEvalXml relies on to
        // pair names with values.
        xstate->namedArgs = init_list(xexpr->named_args, parent);
        xstate->argStates = init_list(xexpr->args, parent);
        state = &xstate->xprstate;
        break;
    }
    case T_NullTest: {
        NullTestEvalState *nstate = make_state<NullTestEvalState>(T_NullTestEvalState, ExecEvalNullTest);
        nstate->argState = ExecInitExpr(((NullTest *) node)->arg, parent);
        state = &nstate->xprstate;
        break;
    }
    case T_BooleanTest: {
        OneArgEvalState *gstate = make_state<OneArgEvalState>(T_GenericEvalState, ExecEvalBooleanTest);
        gstate->argState = ExecInitExpr(((BooleanTest *) node)->arg, parent);
        state = &gstate->xprstate;
        break;
    }
    case T_CoerceToDomain: {
        CoerceToDomain *ctest = (CoerceToDomain *) node;
        CoerceToDomainEvalState *cstate =
            make_state<CoerceToDomainEvalState>(T_CoerceToDomainEvalState, ExecEvalCoerceToDomain);
        cstate->argState = ExecInitExpr(ctest->arg, parent);
        // The constraints are collected once, here, and ExecEvalCoerceToDomain works from this
        // list for each value.
        cstate->domainChecks = GetDomainConstraints(ctest->resulttype);
        state = &cstate->xprstate;
        break;
    }
    case T_CoerceToDomainValue:
        state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalCoerceToDomainValue);
        break;
    case T_CurrentOfExpr:
        state = make_state<ExprEvalState>(T_ExprEvalState, ExecEvalCurrentOfExpr);
        break;
    case T_TargetEntry: {
        // A target entry has no routine of its own. eval_item reads its position from the node and
        // evaluates argState directly.
        OneArgEvalState *gstate = make_state<OneArgEvalState>(T_GenericEvalState, nullptr);
        gstate->argState = ExecInitExpr(((TargetEntry *) node)->expr, parent);
        state = &gstate->xprstate;
        break;
    }
    case T_List:
        // A list gives a list of states, cast to fit the return type; callers such as ExecQual use
        // it as a List again. It must return here, since a List has no exprNode to be set below.
        return (ExprEvalState *) init_list((List *) node, parent);
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
        state = nullptr;
        break;
    }
    // Set in one place for the node kinds that reach this point. The routines read their node
    // through this field, so a state must not be evaluated before ExecInitExpr has returned.
    state->exprNode = node;
    return state;
}

// Prepares an expression that belongs to no plan, running it through the planner's expression step
// first. Both steps allocate in the query's context, so the state lives until the query ends. With
// no parent node, an aggregate, window function or sub-plan in the expression raises an error.
ExprEvalState *ExecPrepareExpr(Expr *node, ExecutorState *estate)
{
    MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
    node = expression_planner(node);
    ExprEvalState *result = ExecInitExpr(node, nullptr);
    MemoryContextSwitchTo(old);
    return result;
}

// Evaluates in per-tuple memory, so whatever the expression allocates goes away at the context's
// next reset. That includes a result passed by reference, which the caller must copy if it is
// needed for longer.
Datum ExecEvalExprSwitchContext(ExprEvalState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    Datum result = state->evalFunc(state, econtext, isNull, isDone);
    MemoryContextSwitchTo(old);
    return result;
}

// Callback for the shutdown of the expression context, which can come before a set has been read
// to its end. It drops the progress of the set but keeps the resolved function and the slot, so
// the state can be evaluated again from the start.
void ShutdownFuncExpr(Datum arg)
{
    FuncCallEvalState *fcache = (FuncCallEvalState *) DatumGetPointer(arg);
    // The slot may still refer to a row held by the store, so it is emptied before the store is
    // ended.
    if (fcache->storedSlot != nullptr)
        ExecClearTuple(fcache->storedSlot);
    if (fcache->storedResult != nullptr)
        tuplestore_end(fcache->storedResult);
    fcache->storedResult = nullptr;
    // Without this the next evaluation would take the abandoned call's arguments from the frame
    // instead of evaluating them anew.
    fcache->reuseArgs = false;
    fcache->cleanupRegistered = false;
}

// Runs a function used as a table to completion and returns a store with its rows, which then
// belongs to the caller. Both set protocols are accepted: values returned one by one are collected
// here, and a store made by the function is passed on. An expression that is not a plain function
// call is evaluated too. Before returning, the row type is checked against expectedDesc.
Tuplestorestate *ExecMakeTableFunctionResult(ExprEvalState *funcexpr, ExprContext *econtext, TupleDesc expectedDesc,
                                             bool randomAccess)
{
    MemoryContext callerContext = CurrentMemoryContext;
    Oid funcrettype = exprType((Node *) funcexpr->exprNode);
    bool returnsTuple = type_is_rowtype(funcrettype);
    // Stays false for an expression that is not a direct function call, so such an expression
    // yields one row even when its value is null.
    bool returnsSet = false;
    Tuplestorestate *tupstore = nullptr;
    TupleDesc tupdesc = nullptr;

    SetResultInfo rsinfo{};
    rsinfo.type = T_SetResultInfo;
    rsinfo.econtext = econtext;
    rsinfo.expectedDesc = expectedDesc;
    // Unlike a call inside an expression, the rows end up in a store anyway, so the function is
    // told that materializing is preferred. The random-access bit is added only if the caller
    // needs it.
    rsinfo.allowedModes = SFRM_ValuePerCall | SFRM_Materialize | SFRM_Materialize_Preferred |
                          (randomAccess ? SFRM_Materialize_Random : 0);
    rsinfo.returnMode = SFRM_ValuePerCall;

    FunctionCallFrame fcinfo;
    // Only a direct call can be given rsinfo through its frame. The tag alone would not do, since
    // operator states carry it too.
    bool direct = IsA(funcexpr->exprNode, FuncExpr) && funcexpr->type == T_FuncExprEvalState;
    bool callit = true;
    if (direct) {
        FuncCallEvalState *fcache = (FuncCallEvalState *) funcexpr;
        if (fcache->resolvedFunc.function_oid == InvalidOid) {
            FuncExpr *func = (FuncExpr *) funcexpr->exprNode;
            init_fcache(func->funcid, func->inputcollid, fcache, econtext->perQueryMemory, false);
        }
        returnsSet = fcache->resolvedFunc.returns_set;
        // A frame of its own is used, not the one in the state, as it carries a pointer to the
        // local rsinfo. The collation is the one that init_fcache stored in the state's frame.
        InitFunctionCallFrame(fcinfo, &fcache->resolvedFunc, (int16) list_length(fcache->argStates),
                              fcache->callFrame.collation, nullptr, (Node *) &rsinfo);
        // The arguments are evaluated in the caller's context on purpose. The loop below resets
        // per-tuple memory before each call, and arguments placed there would be lost before the
        // function sees them.
        if (ExecEvalFuncArgs(&fcinfo, fcache->argStates, econtext) != ExprSingleResult)
            set_not_accepted(QX_FUNCNAME_MACRO);
        if (fcache->resolvedFunc.is_strict && any_null_arg(&fcinfo))
            callit = false;
    } else {
        InitFunctionCallFrame(fcinfo, nullptr, 0, InvalidOid, nullptr, (Node *) &rsinfo);
    }

    MemoryContextSwitchTo(econtext->perTupleMemory);
    for (bool first = true; callit; first = false) {
        CHECK_FOR_INTERRUPTS();
        // Frees what the previous call left in per-tuple memory. Its row has been put into the
        // store by then, and the store itself lives in per-query memory.
        ResetExprContext(econtext);
        Datum result;
        if (direct) {
            QxStatFunctionCallUsage fcusage;
            qxstat_init_function_usage(&fcinfo, &fcusage);
            fcinfo.is_null = false;
            rsinfo.isDone = ExprSingleResult;
            result = FunctionCallInvoke(&fcinfo);
            qxstat_end_function_usage(&fcusage, rsinfo.isDone != ExprMultipleResult);
        } else {
            result = funcexpr->evalFunc(funcexpr, econtext, &fcinfo.is_null, &rsinfo.isDone);
        }

        if (rsinfo.returnMode == SFRM_ValuePerCall) {
            // The end mark comes without a value, so nothing is stored for it.
            if (rsinfo.isDone == ExprEndResult)
                break;
            if (returnsTuple) {
                if (fcinfo.is_null) {
                    if (!returnsSet)
                        break; /* one all-null row below */
                    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                                    errmsg("function returning set of rows cannot return null value")));
                }
                HeapTupleHeader td = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(result));
                // The store is created when the first row arrives, because the row type is taken
                // from that row. It must survive the resets, so it and the descriptor are made in
                // per-query memory.
                if (tupstore == nullptr) {
                    MemoryContextSwitchTo(econtext->perQueryMemory);
                    tupdesc = lookup_rowtype_tupdesc_copy(HeapTupleHeaderGetTypeId(td), HeapTupleHeaderGetTypMod(td));
                    tupstore = tuplestore_begin_heap(randomAccess, false, work_mem);
                    rsinfo.setResult = tupstore;
                    rsinfo.setDesc = tupdesc;
                    MemoryContextSwitchTo(econtext->perTupleMemory);
                } else if (HeapTupleHeaderGetTypeId(td) != tupdesc->tdtypeid ||
                           HeapTupleHeaderGetTypMod(td) != tupdesc->tdtypmod) {
                    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                    errmsg("rows returned by function are not all of the same row type")));
                }
                HeapTupleData tmptup = wrap_composite(td);
                tuplestore_puttuple(tupstore, &tmptup);
            } else {
                // A scalar result is stored as a row of one column.
                if (tupstore == nullptr) {
                    MemoryContextSwitchTo(econtext->perQueryMemory);
                    tupdesc = CreateTemplateTupleDesc(1, false);
                    TupleDescInitEntry(tupdesc, 1, "column", funcrettype, -1, 0);
                    tupstore = tuplestore_begin_heap(randomAccess, false, work_mem);
                    rsinfo.setResult = tupstore;
                    rsinfo.setDesc = tupdesc;
                    MemoryContextSwitchTo(econtext->perTupleMemory);
                }
                tuplestore_putvalues(tupstore, tupdesc, &result, &fcinfo.is_null);
            }
            // A single value is complete in itself; only ExprMultipleResult asks for another call.
            if (rsinfo.isDone != ExprMultipleResult)
                break;
        } else if (rsinfo.returnMode == SFRM_Materialize) {
            // The function must choose to materialize on its first call and deliver the whole set
            // in it. Switching over after some rows have been returned one by one is a protocol
            // error.
            if (!first || rsinfo.isDone != ExprSingleResult)
                ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                                errmsg("table-function protocol for materialize mode was not followed")));
            break;
        } else {
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                            errmsg("unrecognized table-function returnMode: %d", (int) rsinfo.returnMode)));
        }
    }

    // No row came out: the function was not called, reported an empty set, or returned a null row.
    // An empty store is made so that the caller gets a valid one in these cases too.
    if (rsinfo.setResult == nullptr) {
        MemoryContextSwitchTo(econtext->perQueryMemory);
        tupstore = tuplestore_begin_heap(randomAccess, false, work_mem);
        rsinfo.setResult = tupstore;
        if (!returnsSet) {
            /* A function that returns no set always yields exactly one row. */
            int natts = expectedDesc->natts;
            Datum *nulldatums = palloc0_array<Datum>(natts + 1);
            bool *nullflags = palloc_array<bool>(natts + 1);
            memset(nullflags, true, (natts + 1) * sizeof(bool));
            tuplestore_putvalues(tupstore, expectedDesc, nulldatums, nullflags);
        }
    }
    if (rsinfo.setDesc != nullptr) {
        // A difference between promised and delivered columns is detected here, after the rows
        // have been stored. An empty result that never gained a descriptor is not compared.
        tupledesc_match(expectedDesc, rsinfo.setDesc);
        if (rsinfo.setDesc->tdrefcount == -1)
            FreeTupleDesc(rsinfo.setDesc);
    }
    MemoryContextSwitchTo(callerContext);
    return rsinfo.setResult;
}

/* ---------------------------------------------------------------------
 * Qualifications, target lists, projection
 * --------------------------------------------------------------------- */

bool ExecQual(List *qual, ExprContext *econtext, bool resultForNull)
{
    // The clauses are joined by AND and the first one that fails ends the loop. Clause results
    // live in per-tuple memory and are gone with its next reset.
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    bool result = true;
    for (ListItem *lc = list_head(qual); lc != nullptr; lc = lnext(lc)) {
        ExprEvalState *clause = (ExprEvalState *) lfirst(lc);
        bool isNull;
        Datum expr_value = clause->evalFunc(clause, econtext, &isNull, nullptr);
        if (isNull) {
            // resultForNull decides what an unknown clause means. With false it fails the list, as
            // a WHERE condition needs; with true it is passed over like a true one, as suits a
            // constraint, though a later false clause still fails the list. An empty list gives
            // true.
            if (!resultForNull) {
                result = false;
                break;
            }
        } else if (!DatumGetBool(expr_value)) {
            result = false;
            break;
        }
    }
    MemoryContextSwitchTo(old);
    return result;
}

// Counts junk entries too, in contrast to ExecCleanTargetListLength.
int ExecTargetListLength(List *targetlist)
{
    return list_length(targetlist);
}

// Gives the number of columns that remain visible: a list of a, b and a junk sort key has length 2
// here and 3 in ExecTargetListLength.
int ExecCleanTargetListLength(List *targetlist)
{
    int len = 0;
    for (ListItem *lc = list_head(targetlist); lc != nullptr; lc = lnext(lc)) {
        TargetEntry *tle = (TargetEntry *) lfirst(lc);
        Assert(IsA(tle, TargetEntry));
        if (!tle->resjunk)
            len++;
    }
    return len;
}

namespace {

/* Evaluates one target-list item into its output position. */
inline void eval_item(OneArgEvalState *gstate, ExprContext *econtext, Datum *values, bool *isnull,
                      ExprDoneCond *itemIsDone)
{
    TargetEntry *tle = (TargetEntry *) gstate->xprstate.exprNode;
    // resno counts from 1 and says where the value belongs. values, isnull and itemIsDone are all
    // indexed by it, so the order of the list does not matter.
    int resind = tle->resno - 1;
    values[resind] = gstate->argState->evalFunc(gstate->argState, econtext, &isnull[resind], &itemIsDone[resind]);
}

// Evaluates the target list into the output arrays; false means that there is no row. *isDone must
// be ExprSingleResult on entry, as ExecProject sets it, because its value afterwards tells whether
// some set is still going. Several sets advance side by side and shorter ones start over until
// they all end in the same pass: with sets of 2 and 3 values, six rows come out before the seventh
// call reports the end.
bool ExecTargetList(List *targetlist, ExprContext *econtext, Datum *values, bool *isnull, ExprDoneCond *itemIsDone,
                    ExprDoneCond *isDone)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->perTupleMemory);
    bool haveDoneSets = false;
    for (ListItem *lc = list_head(targetlist); lc != nullptr; lc = lnext(lc)) {
        OneArgEvalState *gstate = (OneArgEvalState *) lfirst(lc);
        eval_item(gstate, econtext, values, isnull, itemIsDone);
        int resind = ((TargetEntry *) gstate->xprstate.exprNode)->resno - 1;
        if (itemIsDone[resind] != ExprSingleResult) {
            // A set in a list whose caller has no isDone cannot be reported, so it is refused at
            // its first value.
            if (isDone == nullptr)
                set_not_accepted(QX_FUNCNAME_MACRO);
            if (itemIsDone[resind] == ExprMultipleResult)
                *isDone = ExprMultipleResult;
            else
                haveDoneSets = true;
        }
    }
    if (haveDoneSets) {
        // Still the value from entry: items have ended, and none has delivered a further value.
        if (*isDone == ExprSingleResult) {
            /* Every set ended in this pass. */
            *isDone = ExprEndResult;
            MemoryContextSwitchTo(old);
            return false;
        }
        /* Restart the ended sets while others go on. */
        for (ListItem *lc = list_head(targetlist); lc != nullptr; lc = lnext(lc)) {
            OneArgEvalState *gstate = (OneArgEvalState *) lfirst(lc);
            int resind = ((TargetEntry *) gstate->xprstate.exprNode)->resno - 1;
            if (itemIsDone[resind] == ExprEndResult) {
                // A set that has reported its end starts from its beginning when evaluated again,
                // which supplies the value for this row. If it ends again at once, it has no
                // values at all.
                eval_item(gstate, econtext, values, isnull, itemIsDone);
                if (itemIsDone[resind] == ExprEndResult) {
                    /* An empty set: no row at all. */
                    *isDone = ExprEndResult;
                    break;
                }
            }
        }
        if (*isDone == ExprEndResult) {
            /* Run every started set to its end so none is left half-read. */
            for (ListItem *lc = list_head(targetlist); lc != nullptr; lc = lnext(lc)) {
                OneArgEvalState *gstate = (OneArgEvalState *) lfirst(lc);
                int resind = ((TargetEntry *) gstate->xprstate.exprNode)->resno - 1;
                // Function states and stores are released when a set has been read to its end, so
                // the remaining ones are run through and their values dropped.
                while (itemIsDone[resind] == ExprMultipleResult)
                    eval_item(gstate, econtext, values, isnull, itemIsDone);
            }
            MemoryContextSwitchTo(old);
            return false;
        }
    }
    MemoryContextSwitchTo(old);
    return true;
}

} // namespace

// Computes the result row of a plan node into its result slot. Plain column references are copied
// straight from the input slots, and other expressions go through ExecTargetList. If that finds no
// row, the slot comes back empty and isDone says ExprEndResult.
TupleTableSlot *ExecProject(ProjectionInfo *projInfo, ExprDoneCond *isDone)
{
    TupleTableSlot *slot = projInfo->resultSlot;
    ExprContext *econtext = projInfo->exprContext;
    SET_DONE(isDone, ExprSingleResult);
    // Emptied first, so that its value arrays can be filled in place, and so that it can be
    // returned as an empty row if the target list yields none.
    ExecClearTuple(slot);

    // Unpacks each input once, up to the highest column needed from it. The copying loop below
    // reads tts_values directly and depends on this: with lastInnerVar at 5, columns 1 to 5 of the
    // inner row are available.
    if (projInfo->lastInnerVar > 0)
        slot_getsomeattrs(econtext->innerTuple, projInfo->lastInnerVar);
    if (projInfo->lastOuterVar > 0)
        slot_getsomeattrs(econtext->outerTuple, projInfo->lastOuterVar);
    if (projInfo->lastScanVar > 0)
        slot_getsomeattrs(econtext->scanTuple, projInfo->lastScanVar);

    Datum *values = slot->tts_values;
    bool *isnull = slot->tts_isnull;
    for (int i = 0; i < projInfo->numSimpleVars; i++) {
        TupleTableSlot *varSlot = row_of(econtext, (uint32) projInfo->varSlots[i]);
        int varNumber = projInfo->varNumbers[i] - 1;
        // With directMap the i-th copied column is also the i-th output column. Otherwise
        // varOutputCols gives the place, counted from 1 like the column numbers.
        int out = projInfo->directMap ? i : projInfo->varOutputCols[i] - 1;
        values[out] = varSlot->tts_values[varNumber];
        isnull[out] = varSlot->tts_isnull[varNumber];
    }
    // The targetList holds what could not be copied directly, and it is skipped altogether if it
    // is empty.
    if (projInfo->targetList != NIL &&
        !ExecTargetList(projInfo->targetList, econtext, values, isnull, projInfo->itemDone, isDone))
        return slot;
    // The arrays already hold the values; this marks the slot as containing a row.
    return ExecStoreVirtualTuple(slot);
}

namespace {

/* Column attrno of a composite value, or of the column named attname when attrno is 0, for routine. */
Datum composite_column(const char *routine, HeapTupleHeader tuple, int attrno, const char *attname, bool *isNull)
{
    // Checked first because the null flag is written in the cases that follow.
    if (isNull == nullptr)
        elog_as(routine, ERROR, "a NULL isNull pointer was passed");
    if (tuple == nullptr) {
        *isNull = true;
        return (Datum) 0;
    }
    // The descriptor is looked up for each call and freed again, as there is no state to keep it
    // in.
    TupleDesc tupDesc = lookup_rowtype_tupdesc_copy(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple));
    if (attname != nullptr) {
        // The condition on attrno ends the search at the first match. If it is still 0 afterwards,
        // no column has the name.
        for (int i = 0; i < tupDesc->natts && attrno == 0; i++) {
            if (namestrcmp(&tupDesc->attrs[i]->attname, attname) == 0)
                attrno = tupDesc->attrs[i]->attnum;
        }
        if (attrno == 0)
            elog_as(routine, ERROR, "attribute \"%s\" does not exist", attname);
    }
    HeapTupleData tmptup = wrap_composite(tuple);
    Datum result = heap_getattr(&tmptup, attrno, tupDesc, isNull);
    FreeTupleDesc(tupDesc);
    return result;
}

} // namespace

// Number 0 is refused here because composite_column takes it as a request to search by name.
Datum GetAttributeByNum(HeapTupleHeader tuple, int16 attrno, bool *isNull)
{
    if (attrno == 0)
        elog(ERROR, "invalid attribute number %d", attrno);
    return composite_column(QX_FUNCNAME_MACRO, tuple, attrno, nullptr, isNull);
}

// A null name is refused here because composite_column would skip the search and go on with column
// number 0.
Datum GetAttributeByName(HeapTupleHeader tuple, const char *attname, bool *isNull)
{
    if (attname == nullptr)
        elog(ERROR, "invalid attribute name");
    return composite_column(QX_FUNCNAME_MACRO, tuple, 0, attname, isNull);
}
