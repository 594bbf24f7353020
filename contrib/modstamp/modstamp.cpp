// A row trigger that sets a timestamp or timestamptz column of each updated
// row to the current time.
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"

// Replaces one timestamp column of a row being updated and hands the changed row back to the
// executor. The trigger call is checked first, then the operation, the argument and the column
// type, and only then is the new row rebuilt.
QX_MODULE_MAGIC;

using namespace spi_trigger;

QX_FUNCTION_INFO_V1(modstamp);
extern "C" Datum modstamp(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "modstamp: ", NEED_ROW | NEED_BEFORE);
    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    if (op == TRIGGER_EVENT_INSERT)
        elog(ERROR, "modstamp: cannot process INSERT events");
    // Past this check the operation is an update, so tg_newtuple holds the row to be stored.
    if (op != TRIGGER_EVENT_UPDATE)
        elog(ERROR, "modstamp: cannot process DELETE events");

    Relation rel = trigdata->tg_relation;
    char *relname = SPI_getrelname(rel);
    TriggerEntry *trigger = trigdata->tg_trigger;
    if (trigger->tgnargs != 1)
        elog(ERROR, "modstamp (%s): A single argument was expected", relname);
    const char *column = trigger->tgargs[0];
    tupleDesc *tupdesc = rel->rd_att;
    int attnum = stamped_column(trigdata, relname, column);
    Datum now;
    switch (SPI_gettypeid(tupdesc, attnum)) {
    case TIMESTAMPOID:
        // The type's own input function parses "now", so the value already has the column's type.
        // The -1 means no precision modifier.
        now = DirectFunctionCall3(timestamp_in, CStringGetDatum("now"), ObjectIdGetDatum(InvalidOid),
                                  Int32GetDatum(-1));
        break;
    case TIMESTAMPTZOID:
        now = DirectFunctionCall3(timestamptz_in, CStringGetDatum("now"), ObjectIdGetDatum(InvalidOid),
                                  Int32GetDatum(-1));
        break;
    // Raising the error leaves the function, so now is set whenever the switch is passed.
    default:
        ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION),
                        errmsg("attribute \"%s\" of \"%s\" must be type TIMESTAMP or TIMESTAMPTZ", column, relname)));
    }
    // Replaces the single column attnum; the null pointer for the null flags means the new value
    // is not null.
    HeapTuple rettuple = SPI_modifytuple(rel, trigdata->tg_newtuple, 1, &attnum, &now, nullptr);
    if (rettuple == nullptr)
        elog(ERROR, "modstamp (%s): %d returned by SPI_modifytuple", relname, SPI_result);
    return PointerGetDatum(rettuple);
}
