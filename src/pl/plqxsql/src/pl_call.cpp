// The PL/qxSQL calls: a function's, a trigger's and a DO block's. Each sets
// up the call's own copies of the variables, stores what the call was given
// into them, runs the body under the error context that names the
// function, and hands the result back in the caller's memory.
#include "corvex.h"

#include "pl_exec.h"

#include "commands/trigger.h"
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

using namespace plqx;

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
    /* a returned error never gets past its block */
    Assert(rc != Rc::Raised);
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

/* ---- a trigger's call ---- */

/* NEW and OLD: the rows of a row-level event as they are, of the table's row type. */
void store_trigger_rows(PlExecState *estate, const TriggerCallData *trigdata)
{
    uint32 event = trigdata->tg_event;
    if ((event & TRIGGER_EVENT_ROW) == 0)
        return;
    uint32 op = event & TRIGGER_EVENT_OPMASK;
    HeapTuple newrow = nullptr, oldrow = nullptr;
    if (op == TRIGGER_EVENT_INSERT) {
        newrow = trigdata->tg_trigtuple;
    } else if (op == TRIGGER_EVENT_UPDATE) {
        newrow = trigdata->tg_newtuple;
        oldrow = trigdata->tg_trigtuple;
    } else if (op == TRIGGER_EVENT_DELETE) {
        oldrow = trigdata->tg_trigtuple;
    }
    const int *v = estate->func->tg_varnos;
    Oid rowtype = RelationGetDescr(trigdata->tg_relation)->tdtypeid;
    if (newrow != nullptr)
        store_rec_as_is(estate, estate->datums[v[PLTG_NEW]], newrow, rowtype);
    if (oldrow != nullptr)
        store_rec_as_is(estate, estate->datums[v[PLTG_OLD]], oldrow, rowtype);
}

/* The TG_ variables the body names (all for a plug-in, which may show them): the others stay null, unseen. */
void store_trigger_vars(PlExecState *estate, const TriggerCallData *trigdata)
{
    PlFunction *func = estate->func;
    Relation rel = trigdata->tg_relation;
    uint32 event = trigdata->tg_event;
    uint32 op = event & TRIGGER_EVENT_OPMASK;
    bool row_level = (event & TRIGGER_EVENT_ROW) != 0;
    static const char *const ops[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};
    const char *when = (event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_BEFORE    ? "BEFORE"
                       : (event & TRIGGER_EVENT_TIMINGMASK) == TRIGGER_EVENT_INSTEAD ? "INSTEAD OF"
                                                                                      : "AFTER";
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    auto text_datum = [](const char *s) { return PointerGetDatum(cstring_to_text(s)); };
    auto name_datum = [](const char *s) {
        auto *n = static_cast<NameData *>(palloc0(sizeof(NameData)));
        memcpy(NameStr(*n), s, strnlen(s, NAMEDATALEN - 1));
        return PointerGetDatum(n);
    };
    uint32 named = plugin() != nullptr ? ~0u : func->tg_named;
    auto wanted = [named](int k) { return (named & (1u << k)) != 0; };
    Datum vals[PLTG_COUNT] = {};
    if (wanted(PLTG_NAME))
        vals[PLTG_NAME] = name_datum(trigdata->tg_trigger->tgname);
    if (wanted(PLTG_WHEN))
        vals[PLTG_WHEN] = text_datum(when);
    if (wanted(PLTG_LEVEL))
        vals[PLTG_LEVEL] = text_datum(row_level ? "ROW" : "STATEMENT");
    if (wanted(PLTG_OP))
        vals[PLTG_OP] = text_datum(ops[op]);
    vals[PLTG_RELID] = ObjectIdGetDatum(RelationGetRelid(rel));
    if (wanted(PLTG_RELNAME) || wanted(PLTG_TABLE_NAME))
        vals[PLTG_RELNAME] = vals[PLTG_TABLE_NAME] = name_datum(RelationGetRelationName(rel));
    if (wanted(PLTG_TABLE_SCHEMA)) {
        char *nspname = get_namespace_name(rel->rd_rel->relnamespace);
        vals[PLTG_TABLE_SCHEMA] = name_datum(nspname != nullptr ? nspname : "");
    }
    vals[PLTG_NARGS] = Int32GetDatum(trigdata->tg_trigger->tgnargs);
    if (wanted(PLTG_ARGV)) {
        int nargs = trigdata->tg_trigger->tgnargs;
        Datum *args = static_cast<Datum *>(palloc0(sizeof(Datum) * size_t(nargs + 1)));
        for (int i = 0; i < nargs; i++)
            args[i] = text_datum(trigdata->tg_trigger->tgargs[i]);
        /* TG_ARGV counts from 0, as the arguments do */
        int dims[1] = {nargs};
        int lbs[1] = {0};
        vals[PLTG_ARGV] = nargs > 0 ? PointerGetDatum(construct_md_array(args, nullptr, 1, dims, lbs, TEXTOID, -1, false, 'i'))
                             : PointerGetDatum(construct_empty_array(TEXTOID));
    }
    MemoryContextSwitchTo(old);
    for (int k = PLTG_NAME; k < PLTG_COUNT; k++)
        if (wanted(k))
            store_var(estate, estate->datums[func->tg_varnos[k]], vals[k], false);
}

/*
 * The row to store: only a BEFORE or INSTEAD OF row trigger's matters, null
 * skips the row. It is the table's shape, out of the SPI memory, which ends
 * with the call.
 */
HeapTuple trigger_result(PlExecState *estate, const TriggerCallData *trigdata)
{
    uint32 event = trigdata->tg_event;
    bool row_level = (event & TRIGGER_EVENT_ROW) != 0;
    if (!row_level || (event & TRIGGER_EVENT_TIMINGMASK) == 0 || estate->retisnull)
        return nullptr;
    if (!type_is_rowtype(estate->rettype))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot return non-composite value from function returning composite type")));
    TupleDesc reldesc = RelationGetDescr(trigdata->tg_relation);
    HeapTupleData tuple;
    value_as_tuple(estate->retval, &tuple);
    /* (not for a table with object identifiers: a row of it carries its own, which a new row must not take) */
    if (HeapTupleHeaderGetTypeId(tuple.t_data) == reldesc->tdtypeid && !reldesc->tdhasoid)
        return SPI_copytuple(&tuple);
    TupleDesc from = value_tupdesc(estate->retval);
    if (visible_natts(from) != visible_natts(reldesc)) {
        DecrTupleDescRefCount(from);
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("returned row structure does not match the structure of the triggering table")));
    }
    MemoryContext old = MemoryContextSwitchTo(estate->stmt_cxt);
    HeapTuple tup = convert_row(&tuple, from, reldesc);
    MemoryContextSwitchTo(old);
    DecrTupleDescRefCount(from);
    return SPI_copytuple(tup);
}

/* The trigger's body ended without RETURN: an error, a trigger owes its row (or null). */
void trigger_return_at_end(PlExecState *estate)
{
    estate->err_text = nullptr;
    ereport(ERROR, (errcode(ERRCODE_S_R_E_FUNCTION_EXECUTED_NO_RETURN_STATEMENT),
                    errmsg("control reached end of trigger procedure without RETURN")));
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

inline Datum plqx_exec_function(PlFunction *func, FunctionCallFrame *fcinfo)
{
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

HeapTuple plqx_exec_trigger(PlFunction *func, FunctionCallFrame *fcinfo)
{
    check_stack_depth();
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    PlExecState estate;
    setup_estate(&estate, func, fcinfo);
    return run_call(
        &estate,
        [&] {
            store_trigger_rows(&estate, trigdata);
            store_trigger_vars(&estate, trigdata);
        },
        [&](Rc rc) {
            if (rc != Rc::Return)
                trigger_return_at_end(&estate);
            estate.err_text = "during function exit";
            return trigger_result(&estate, trigdata);
        });
}

void plqx_exec_inline(PlFunction *func)
{
    check_stack_depth();
    PlExecState estate;
    setup_estate(&estate, func, nullptr);
    (void) run_body(&estate);
    MemoryContextDelete(estate.stmt_cxt);
}
