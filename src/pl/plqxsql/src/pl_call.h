/*
 * A function's call, as the call handler (pl_handler) and the other calls
 * (pl_call) share it: plqx_exec_function is inlined into the call handler,
 * one frame less for an error raised in a function and caught by a
 * caller's block. What it runs is defined here with internal linkage, so
 * that both files compile alone and, built as one unit, as before.
 */
#pragma once

#include "pl_block.h"

#include "executor/executor.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/numutils.h"
#include "utils/scope_restore.h"
#include "utils/varlena.h"

#include <cstring>

namespace plqx __attribute__((visibility("hidden"))) {
namespace {

/* ---- the error context ---- */

/*
 * The function's context line, written only if the report's context is
 * read: what it names is copied at the error, since the statement and the
 * function (even its signature) may be gone by then.
 */
struct ContextLine {
    int lineno;
    bool has_line;       /* false for no statement */
    bool at;
    const char *what;    /* a literal: the step, or the statement's kind after "at" */
    /* the signature follows */

    char *signature() { return static_cast<char *>(static_cast<void *>(this + 1)); }
    const char *signature() const { return static_cast<const char *>(static_cast<const void *>(this + 1)); }
};

void render_context_line(StringInfoData *buf, const void *data)
{
    const auto *line = static_cast<const ContextLine *>(data);
    appendStringInfoString(buf, PLQX_NAME " function ");
    appendStringInfoString(buf, line->signature());
    if (line->has_line) {
        char digits[12];
        qx_ltoa(line->lineno, digits);
        appendStringInfoString(buf, " line ");
        appendStringInfoString(buf, digits);
    }
    if (line->at)
        appendStringInfoString(buf, " at");
    if (line->what != nullptr) {
        appendStringInfoChar(buf, ' ');
        appendStringInfoString(buf, line->what);
    }
}

void exec_error_callback(void *arg)
{
    auto *estate = static_cast<PlExecState *>(arg);
    const char *signature = estate->func->fn_signature;
    size_t len = strlen(signature);
    auto *line = static_cast<ContextLine *>(
        errcontext_deferred(render_context_line, sizeof(ContextLine) + len + 1));
    memcpy(line->signature(), signature, len + 1);
    if (estate->err_text != nullptr) {
        line->what = estate->err_text;
        line->at = false;
        line->has_line = estate->err_stmt != nullptr;
        line->lineno = !line->has_line           ? 0
                       : estate->err_lineno > 0 ? estate->err_lineno
                                                : estate->err_stmt->lineno;
    } else if (estate->err_stmt != nullptr) {
        line->what = plqx_stmt_typename(estate->err_stmt);
        line->at = true;
        line->has_line = true;
        line->lineno = estate->err_stmt->lineno;
    } else {
        line->what = nullptr;
        line->at = false;
        line->has_line = false;
        line->lineno = 0;
    }
}

/* The call's own copies of the variables. */
void setup_estate(PlExecState *estate, PlFunction *func, FunctionCallFrame *fcinfo)
{
    watch_rowtypes();
    memset(estate, 0, sizeof(*estate));
    estate->func = func;
    estate->fcinfo = fcinfo;
    estate->retisnull = true;
    estate->rettype = InvalidOid;
    estate->readonly = func->fn_readonly;
    estate->ndatums = func->ndatums;
    estate->datums = static_cast<PlDatum **>(palloc(sizeof(PlDatum *) * size_t(func->ndatums + 1)));
    /* the copies in one piece: a call of a small function is mostly its set-up */
    auto *copies = static_cast<PlDatum *>(palloc(sizeof(PlDatum) * size_t(func->ndatums + 1)));
    for (int i = 0; i < func->ndatums; i++) {
        PlDatum *src = func->datums[i];
        if (src->kind == PlDatumKind::Var || src->kind == PlDatumKind::Rec) {
            PlDatum *copy = &copies[i];
            *copy = *src;
            copy->value = 0;
            copy->isnull = true;
            copy->freeval = false;
            estate->datums[i] = copy;
        } else {
            estate->datums[i] = src;
        }
    }
    estate->datum_cxt = CurrentMemoryContext;
    estate->stmt_cxt = AllocSetContextCreate(CurrentMemoryContext, "PL/qxSQL statement", ALLOCSET_DEFAULT_MINSIZE,
                                             ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

/*
 * Runs the body under the error context; the body's outcome. Inlined into
 * each call entry: one frame less for an error caught a call further out.
 */
__attribute__((always_inline)) inline Rc run_body(PlExecState *estate)
{
    /*
     * The call's marks, taken back however the body ends; for an error, by
     * the recovery point that catches it (which also sets the context chain
     * back), so that an error on its way to a handler further out crosses
     * this frame without stopping.
     */
    ErrorContextAtRecovery context(exec_error_callback, estate);
    RestoreAtRecovery<PlExecState *> running(estate->func->cur_estate, estate);
    PLqxSQL_plugin *pl = plugin();
    if (pl != nullptr && pl->func_setup != nullptr)
        pl->func_setup(estate, estate->func);
    if (pl != nullptr && pl->func_beg != nullptr)
        pl->func_beg(estate, estate->func);
    Rc rc = exec_top_block(estate);
    /* an error on its way to a block's handlers never gets past the block */
    Assert(!error_on_its_way(rc));
    if (rc == Rc::Exit || rc == Rc::Continue) {
        estate->err_stmt = nullptr;
        estate->err_text = nullptr;
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        rc == Rc::Exit ? errmsg("EXIT cannot be used outside a loop, unless it has a label")
                                       : errmsg("CONTINUE cannot be used outside a loop")));
    }
    pl = plugin();
    if (pl != nullptr && pl->func_end != nullptr)
        pl->func_end(estate, estate->func);
    running.end();
    context.pop();
    return rc;
}

/* ---- a function's call ---- */

/* The arguments into their variables: a scalar as it is, a row into its record or row of variables. */
void store_arguments(PlExecState *estate, FunctionCallFrame *fcinfo)
{
    PlFunction *func = estate->func;
    for (int i = 0; i < func->fn_nargs; i++) {
        PlDatum *d = estate->datums[func->fn_argvarnos[i]];
        if (d->kind == PlDatumKind::Var) {
            store_var(estate, d, fcinfo->args[i], fcinfo->arg_nulls[i]);
        } else {
            assign_composite(estate, d, fcinfo->args[i], fcinfo->arg_nulls[i],
                             fcinfo->arg_nulls[i] ? d->declared.type : RECORDOID);
        }
    }
}

/* The shape of the rows a row or set result is made of (estate->tuple_desc), and where a set's rows are kept. */
void set_result_shape(PlExecState *estate, FunctionCallFrame *fcinfo)
{
    PlFunction *func = estate->func;
    if (func->fn_retset) {
        if (estate->rsi == nullptr || !IsA(estate->rsi, SetResultInfo))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("set-valued function called in context that cannot accept a set")));
        estate->tuple_store_cxt = estate->rsi->econtext->perQueryMemory;
    }
    if (func->fn_retistuple || (func->out_param_varno >= 0 &&
                                datum(estate, func->out_param_varno)->kind == PlDatumKind::Row)) {
        TupleDesc td = nullptr;
        ResultTypeClass cls = get_call_result_type(fcinfo, nullptr, &td);
        if (cls != RESULT_COMPOSITE && func->fn_retset && estate->rsi->expectedDesc != nullptr) {
            td = estate->rsi->expectedDesc;
            cls = RESULT_COMPOSITE;
        }
        if (cls == RESULT_COMPOSITE) {
            MemoryContext old = MemoryContextSwitchTo(func->fn_retset ? estate->tuple_store_cxt : CurrentMemoryContext);
            estate->tuple_desc = CreateTupleDescCopy(td);
            BlessTupleDesc(estate->tuple_desc);
            MemoryContextSwitchTo(old);
        } else if (!func->fn_retset) {
            /* RECORD without a column list: whatever row the function returns */
            estate->tuple_desc = nullptr;
        }
    }
    if (func->fn_retset && !func->fn_retistuple) {
        /* a set of scalars: rows of one column */
        MemoryContext old = MemoryContextSwitchTo(estate->tuple_store_cxt);
        estate->tuple_desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(estate->tuple_desc, 1, "column", func->fn_rettype, -1, 0);
        MemoryContextSwitchTo(old);
    }
}

/* The body ended without RETURN: the OUT parameters are the result; an error where a value was owed. */
void return_at_end(PlExecState *estate)
{
    PlFunction *func = estate->func;
    if (!func->fn_retset && !func->fn_retvoid && func->out_param_varno < 0) {
        estate->err_text = nullptr;
        ereport(ERROR, (errcode(ERRCODE_S_R_E_FUNCTION_EXECUTED_NO_RETURN_STATEMENT),
                        errmsg("control reached end of function without RETURN")));
    }
    if (!func->fn_retset) {
        /* the OUT parameters' record fields are resolved against this call (put back without a landing pad, as in run_body) */
        RestoreAtRecovery<PlExecState *> running(func->cur_estate, estate);
        (void) exec_return(estate, nullptr);
        running.end();
    }
}

/* A set result: the rows the body stored, handed over through the call's result info. */
Datum set_result(PlExecState *estate, FunctionCallFrame *fcinfo)
{
    if (estate->tuple_store == nullptr)
        init_tuple_store(estate);
    SetResultInfo *rsi = estate->rsi;
    rsi->returnMode = SFRM_Materialize;
    rsi->setResult = estate->tuple_store;
    rsi->setDesc = estate->tuple_desc;
    fcinfo->is_null = true;
    return 0;
}

/* A row result: the returned row in the result's shape (its own for RECORD without a column list). */
Datum row_result(PlExecState *estate)
{
    if (!type_is_rowtype(estate->rettype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot return non-composite value from function returning composite type")));
    TupleDesc from = value_tupdesc(estate->retval);
    HeapTupleData tuple;
    value_as_tuple(estate->retval, &tuple);
    Datum result;
    if (estate->tuple_desc != nullptr) {
        if (visible_natts(from) != visible_natts(estate->tuple_desc))
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("returned record type does not match expected record type")));
        HeapTuple tup = convert_row(&tuple, from, estate->tuple_desc);
        DecrTupleDescRefCount(from);
        result = PointerGetDatum(SPI_returntuple(tup, estate->tuple_desc));
    } else {
        result = PointerGetDatum(SPI_returntuple(&tuple, from));
        DecrTupleDescRefCount(from);
    }
    return result;
}

/* A scalar result: the returned value in the result type, out of the SPI memory, which ends with the call. */
Datum scalar_result(PlExecState *estate)
{
    PlFunction *func = estate->func;
    if (func->out_param_varno >= 0 && estate->rettype != func->fn_rettype) {
        bool isnull = false;
        estate->retval = cast_value(estate->retval, &isnull, estate->rettype, -1, func->fn_rettype, -1);
    }
    if (func->fn_retbyval)
        return estate->retval;
    Size len = datumGetSize(estate->retval, false, func->fn_rettyplen);
    void *copy = SPI_palloc(len);
    memcpy(copy, DatumGetPointer(estate->retval), len);
    return PointerGetDatum(copy);
}

Datum function_result(PlExecState *estate, FunctionCallFrame *fcinfo)
{
    if (estate->func->fn_retset)
        return set_result(estate, fcinfo);
    if (estate->retisnull) {
        fcinfo->is_null = true;
        return 0;
    }
    return estate->func->fn_retistuple ? row_result(estate) : scalar_result(estate);
}

/*
 * A call's course: store puts what the call was given into its variables,
 * the body runs, and finish (given the body's outcome) makes the result; the
 * steps around the body report under the function's name.
 */
template <typename Store, typename Finish> auto run_call(PlExecState *estate, Store store, Finish finish)
{
    /*
     * The callback's scope is the form without a destructor: an error
     * leaving the steps sets the chain to the catching point's own, so no
     * landing pad (which every unwind crossing this frame would stop at) is
     * needed.
     */
    ErrorContextAtRecovery context(exec_error_callback, estate);
    estate->err_text = "while storing call arguments into local variables";
    store();
    estate->err_text = nullptr;
    context.pop();
    Rc rc = run_body(estate);
    context.push();
    auto result = finish(rc);
    context.pop();
    MemoryContextDelete(estate->stmt_cxt);
    return result;
}

} // namespace
} // namespace plqx

inline Datum plqx_exec_function(PlFunction *func, FunctionCallFrame *fcinfo)
{
    using namespace plqx;
    check_stack_depth();
    PlExecState estate;
    setup_estate(&estate, func, fcinfo);
    estate.rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    return run_call(
        &estate,
        [&] {
            store_arguments(&estate, fcinfo);
            set_result_shape(&estate, fcinfo);
        },
        [&](Rc rc) {
            estate.err_text = "while casting return value to function's return type";
            if (rc != Rc::Return)
                return_at_end(&estate);
            return function_result(&estate, fcinfo);
        });
}
