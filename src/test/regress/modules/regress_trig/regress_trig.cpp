// Trigger functions for the regression files of triggers and deferred
// constraints: one reports each call with its trigger data, one skips the
// row, one changes a column, one runs a statement (for instance an insert
// into its own table), one returns a row from wherever it is called.
#include "corvex.h"

#include "access/htup.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <string>

QX_MODULE_MAGIC;

namespace {

TriggerCallData *trigger_data(FunctionCallFrame *fcinfo, const char *name)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog(ERROR, "%s: not called by trigger manager", name);
    return reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
}

std::string row_text(TriggerCallData *td, HeapTuple tuple)
{
    TupleDesc desc = RelationGetDescr(td->tg_relation);
    std::string out = "(";
    for (int i = 1; i <= desc->natts; i++) {
        char *v = SPI_getvalue(tuple, desc, i);
        out += (i > 1 ? "," : "");
        out += v != nullptr ? v : "null";
    }
    return out + ")";
}

/* The row a trigger hands back unchanged: the new row, the old one for DELETE, none after or per statement. */
Datum pass_row(TriggerCallData *td)
{
    if (!(td->tg_event & TRIGGER_EVENT_ROW) || (td->tg_event & TRIGGER_EVENT_TIMINGMASK) == 0)
        return PointerGetDatum(nullptr);
    if ((td->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE)
        return PointerGetDatum(td->tg_newtuple);
    return PointerGetDatum(td->tg_trigtuple);
}

} // namespace

/* NOTICE "name when level op on table (args) old=... new=... depth=n", then the row unchanged. */
QX_FUNCTION_INFO_V1(trig_record);
extern "C" Datum trig_record(QX_FUNCTION_ARGS)
{
    TriggerCallData *td = trigger_data(fcinfo, "trig_record");
    static const char *const ops[] = {"INSERT", "DELETE", "UPDATE", "TRUNCATE"};
    uint32 timing = td->tg_event & TRIGGER_EVENT_TIMINGMASK;
    std::string msg = std::string(td->tg_trigger->tgname) + " " +
                      (timing == TRIGGER_EVENT_BEFORE ? "BEFORE" : timing == TRIGGER_EVENT_INSTEAD ? "INSTEAD OF" : "AFTER") +
                      " " + ((td->tg_event & TRIGGER_EVENT_ROW) ? "ROW" : "STATEMENT") + " " +
                      ops[td->tg_event & TRIGGER_EVENT_OPMASK] + " on " + RelationGetRelationName(td->tg_relation) +
                      " (";
    for (int i = 0; i < td->tg_trigger->tgnargs; i++)
        msg += std::string(i > 0 ? "," : "") + td->tg_trigger->tgargs[i];
    msg += ")";
    if (td->tg_event & TRIGGER_EVENT_ROW) {
        uint32 op = td->tg_event & TRIGGER_EVENT_OPMASK;
        if (op != TRIGGER_EVENT_INSERT)
            msg += " old=" + row_text(td, td->tg_trigtuple);
        if (op == TRIGGER_EVENT_INSERT)
            msg += " new=" + row_text(td, td->tg_trigtuple);
        else if (op == TRIGGER_EVENT_UPDATE)
            msg += " new=" + row_text(td, td->tg_newtuple);
    }
    msg += " depth=" + std::to_string(MyTriggerDepth);
    ereport(NOTICE, (errmsg("%s", msg.c_str())));
    return pass_row(td);
}

/* Returns no row: a BEFORE ROW trigger with it skips the row. */
QX_FUNCTION_INFO_V1(trig_null);
extern "C" Datum trig_null(QX_FUNCTION_ARGS)
{
    (void) trigger_data(fcinfo, "trig_null");
    return PointerGetDatum(nullptr);
}

/* Arguments (column, value): the new row with that column set to the value. */
QX_FUNCTION_INFO_V1(trig_change);
extern "C" Datum trig_change(QX_FUNCTION_ARGS)
{
    TriggerCallData *td = trigger_data(fcinfo, "trig_change");
    if (td->tg_trigger->tgnargs != 2)
        elog(ERROR, "trig_change: two arguments wanted");
    TupleDesc desc = RelationGetDescr(td->tg_relation);
    int attnum = SPI_fnumber(desc, td->tg_trigger->tgargs[0]);
    if (attnum <= 0)
        elog(ERROR, "trig_change: no column \"%s\"", td->tg_trigger->tgargs[0]);
    HeapTuple row = (td->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE ? td->tg_newtuple : td->tg_trigtuple;
    Oid typinput, typioparam;
    getTypeInputInfo(desc->attrs[attnum - 1]->atttypid, &typinput, &typioparam);
    Datum *values = static_cast<Datum *>(palloc(desc->natts * sizeof(Datum)));
    bool *nulls = static_cast<bool *>(palloc0(desc->natts * sizeof(bool)));
    bool *repl = static_cast<bool *>(palloc0(desc->natts * sizeof(bool)));
    values[attnum - 1] = OidInputFunctionCall(typinput, td->tg_trigger->tgargs[1], typioparam,
                                              desc->attrs[attnum - 1]->atttypmod);
    repl[attnum - 1] = true;
    return PointerGetDatum(heap_modify_tuple(row, desc, values, nulls, repl));
}

/* Runs its first argument as a statement, then hands the row on. */
QX_FUNCTION_INFO_V1(trig_run);
extern "C" Datum trig_run(QX_FUNCTION_ARGS)
{
    TriggerCallData *td = trigger_data(fcinfo, "trig_run");
    if (td->tg_trigger->tgnargs < 1)
        elog(ERROR, "trig_run: a statement wanted");
    if (SPI_connect() != SPI_OK_CONNECT)
        elog(ERROR, "trig_run: SPI_connect failed");
    if (SPI_exec(td->tg_trigger->tgargs[0], 0) < 0)
        elog(ERROR, "trig_run: the statement failed");
    SPI_finish();
    return pass_row(td);
}

/* Returns a row even where none is allowed (a statement trigger). */
QX_FUNCTION_INFO_V1(trig_some_row);
extern "C" Datum trig_some_row(QX_FUNCTION_ARGS)
{
    TriggerCallData *td = trigger_data(fcinfo, "trig_some_row");
    TupleDesc desc = RelationGetDescr(td->tg_relation);
    Datum *values = static_cast<Datum *>(palloc0(desc->natts * sizeof(Datum)));
    bool *nulls = static_cast<bool *>(palloc(desc->natts * sizeof(bool)));
    for (int i = 0; i < desc->natts; i++)
        nulls[i] = true;
    return PointerGetDatum(heap_form_tuple(desc, values, nulls));
}
