// A row trigger that unlinks the large object whose OID a column held once
// the row no longer refers to it: on an update that changes or clears the
// column, and on a delete.
#include "corvex.h"

#include "access/htup.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"

#include <cstdlib>
#include <cstring>

QX_MODULE_MAGIC;

using namespace spi_trigger;

namespace {

void unlink_object(const char *value)
{
    Oid loid = (Oid) strtoul(value, nullptr, 10);
    DirectFunctionCall1(lo_unlink, ObjectIdGetDatum(loid));
}

} // namespace

QX_FUNCTION_INFO_V1(lo_manage);
extern "C" Datum lo_manage(QX_FUNCTION_ARGS)
{
    /* Level, timing and operation are not checked: other events leave everything alone. */
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "", 0);
    TriggerEntry *trigger = trigdata->tg_trigger;
    /* The column is the trigger's argument; without one there is nothing to read. */
    if (trigger->tgnargs < 1)
        elog(ERROR, "lo_manage: the name of the large-object column must be given as the trigger argument");
    const char *column = trigger->tgargs[0];
    tupleDesc *tupdesc = trigdata->tg_relation->rd_att;
    int attnum = SPI_fnumber(tupdesc, column);
    if (attnum < 1)
        elog(ERROR, "column \"%s\" does not exist", column);

    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    HeapTuple trigtuple = trigdata->tg_trigtuple;
    if (op == TRIGGER_EVENT_UPDATE) {
        HeapTuple newtuple = trigdata->tg_newtuple;
        char *oldval = SPI_getvalue(trigtuple, tupdesc, attnum);
        char *newval = SPI_getvalue(newtuple, tupdesc, attnum);
        if (oldval != nullptr && (newval == nullptr || strcmp(oldval, newval) != 0))
            unlink_object(oldval);
        return PointerGetDatum(newtuple);
    }
    if (op == TRIGGER_EVENT_DELETE) {
        char *oldval = SPI_getvalue(trigtuple, tupdesc, attnum);
        if (oldval != nullptr)
            unlink_object(oldval);
    }
    return PointerGetDatum(trigtuple);
}
