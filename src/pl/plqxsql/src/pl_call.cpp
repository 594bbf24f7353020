// The PL/qxSQL calls: a function's, a trigger's and a DO block's. Each sets
// up the call's own copies of the variables, stores what the call was given
// into them, runs the body under the error context that names the
// function, and hands the result back in the caller's memory.
#include "corvex.h"

#include "pl_call.h"

#include "commands/trigger.h"

using namespace plqx;

namespace {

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

} // namespace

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
