// A row trigger that sets a text column of each inserted or updated row to
// the current user's name.
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/varlena.h"

QX_MODULE_MAGIC;

using namespace spi_trigger;

QX_FUNCTION_INFO_V1(stampuser);
extern "C" Datum stampuser(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "stampuser: ", NEED_ROW | NEED_BEFORE);
    if ((trigdata->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_DELETE)
        elog(ERROR, "stampuser: cannot process DELETE events");
    HeapTuple rettuple = row_to_store(trigdata);

    Relation rel = trigdata->tg_relation;
    char *relname = SPI_getrelname(rel);
    TriggerEntry *trigger = trigdata->tg_trigger;
    if (trigger->tgnargs != 1)
        elog(ERROR, "stampuser (%s): one argument was expected", relname);
    const char *column = trigger->tgargs[0];
    tupleDesc *tupdesc = rel->rd_att;
    int attnum = stamped_column(trigdata, relname, column);
    if (SPI_gettypeid(tupdesc, attnum) != TEXTOID)
        ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION),
                        errmsg("attribute \"%s\" of \"%s\" must be type TEXT", column, relname)));
    Datum user = PointerGetDatum(cstring_to_text(GetUserNameFromId(GetUserId())));
    rettuple = SPI_modifytuple(rel, rettuple, 1, &attnum, &user, nullptr);
    if (rettuple == nullptr)
        elog(ERROR, "stampuser (\"%s\"): %d returned by SPI_modifytuple", relname, SPI_result);
    return PointerGetDatum(rettuple);
}
