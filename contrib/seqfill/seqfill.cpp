// A row trigger that fills int4 columns holding null or 0 with the next
// value of a sequence, one (column, sequence) pair per two arguments.
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/sequence.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "spi_trigger.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/varlena.h"

QX_MODULE_MAGIC;

using namespace spi_trigger;

namespace {

/* The low 32 bits of the sequence's next value, as the int4 column holds them. */
int32 next_int4(const char *seqname)
{
    auto value = (uint64) nextval(cstring_to_text(seqname));
    return (int32) (uint32) (value & 0xFFFFFFFFu);
}

} // namespace

QX_FUNCTION_INFO_V1(seqfill);
extern "C" Datum seqfill(QX_FUNCTION_ARGS)
{
    TriggerCallData *trigdata = checked_trigger_call(fcinfo, "", NEED_ROW | NEED_BEFORE);
    if ((trigdata->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_DELETE)
        elog(ERROR, "cannot process DELETE events");
    HeapTuple rettuple = row_to_store(trigdata);

    Relation rel = trigdata->tg_relation;
    char *relname = SPI_getrelname(rel);
    TriggerEntry *trigger = trigdata->tg_trigger;
    int nargs = trigger->tgnargs;
    if (nargs <= 0 || nargs % 2 != 0)
        elog(ERROR, "seqfill (%s): even number gt 0 of arguments was expected", relname);
    char **args = trigger->tgargs;
    tupleDesc *tupdesc = rel->rd_att;

    int npairs = nargs / 2;
    auto *chattrs = static_cast<int *>(palloc(npairs * sizeof(int)));
    auto *newvals = static_cast<Datum *>(palloc(npairs * sizeof(Datum)));
    int chnattrs = 0;
    for (int i = 0; i < nargs; i += 2) {
        int attnum = stamped_column(trigdata, relname, args[i]);
        if (SPI_gettypeid(tupdesc, attnum) != INT4OID)
            ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION),
                            errmsg("attribute \"%s\" of \"%s\" must be type INT4", args[i], relname)));
        bool isnull;
        Datum current = SPI_getbinval(rettuple, tupdesc, attnum, &isnull);
        if (!isnull && DatumGetInt32(current) != 0)
            continue;
        /* 0 means "fill me": a value whose low 32 bits are 0 gives way to the next one. */
        int32 value = next_int4(args[i + 1]);
        if (value == 0)
            value = next_int4(args[i + 1]);
        chattrs[chnattrs] = attnum;
        newvals[chnattrs++] = Int32GetDatum(value);
    }
    if (chnattrs > 0) {
        rettuple = SPI_modifytuple(rel, rettuple, chnattrs, chattrs, newvals, nullptr);
        if (rettuple == nullptr)
            elog(ERROR, "seqfill (%s): %d returned by SPI_modifytuple", relname, SPI_result);
    }
    return PointerGetDatum(rettuple);
}
