// A row trigger that queues a notification for each changed row: the
// table's name, the operation's letter and the row's primary-key values.
#include "corvex.h"

#include "access/genam.h"
#include "access/htup.h"
#include "catalog/qx_columns.h"
#include "commands/async.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/relcache.h"

// One row trigger does all the work: it checks how it was called, looks for the table's
// primary-key index, builds the payload from the key columns and hands it to Async_Notify. An
// update of table items with key id 7 sends "items",U,"id"='7'. Names stand in double quotes and
// values in single quotes, both through append_quoted.
QX_MODULE_MAGIC;

namespace {

/* The quote character, the text with each quote character doubled, the quote character. */
void append_quoted(StringInfo str, const char *s, char quote)
{
    appendStringInfoChar(str, quote);
    for (; *s; s++) {
        // With a single quote as the quote character, O'Brien becomes 'O''Brien', so a receiver
        // can tell where the value ends.
        if (*s == quote)
            appendStringInfoChar(str, quote);
        appendStringInfoChar(str, *s);
    }
    appendStringInfoChar(str, quote);
}

} // namespace

QX_FUNCTION_INFO_V1(triggered_change_notification);
extern "C" Datum triggered_change_notification(QX_FUNCTION_ARGS)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("triggered_change_notification: must be called as trigger")));
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    // No timing bit set stands for a trigger that fires after the change.
    if ((trigdata->tg_event & TRIGGER_EVENT_TIMINGMASK) != 0)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("triggered_change_notification: must be called after the change")));
    if (!(trigdata->tg_event & TRIGGER_EVENT_ROW))
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("triggered_change_notification: must be called for each row")));
    TriggerEntry *trigger = trigdata->tg_trigger;
    if (trigger->tgnargs > 1)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("triggered_change_notification: must not be called with more than one parameter")));
    // The optional trigger argument names the channel; without it the default name is used.
    const char *channel = trigger->tgnargs == 1 ? trigger->tgargs[0] : "changenotify";

    char operation;
    switch (trigdata->tg_event & TRIGGER_EVENT_OPMASK) {
    case TRIGGER_EVENT_INSERT: operation = 'I'; break;
    case TRIGGER_EVENT_UPDATE: operation = 'U'; break;
    case TRIGGER_EVENT_DELETE: operation = 'D'; break;
    default: elog(ERROR, "triggered_change_notification: trigger fired by unrecognized operation");
    }

    Relation rel = trigdata->tg_relation;
    tupleDesc *tupdesc = rel->rd_att;
    // The key values come from this one row for all three operations, updates included.
    HeapTuple trigtuple = trigdata->tg_trigtuple;
    List *indexes = RelationGetIndexList(rel);
    // Indexes are opened one at a time, and each is closed before the next is opened or the
    // function returns. The first primary one ends the search.
    for (ListItem *cell = list_head(indexes); cell != nullptr; cell = cell->next) {
        Relation index = index_open(lfirst_oid(cell), AccessShareLock);
        Form_qx_index form = index->rd_index;
        if (!form->indisprimary) {
            index_close(index, AccessShareLock);
            continue;
        }
        StringInfoData payload;
        initStringInfo(&payload);
        append_quoted(&payload, RelationGetRelationName(rel), '"');
        appendStringInfo(&payload, ",%c", operation);
        // indkey holds the table's column numbers in index order, so a key on (a, b) adds
        // ,"a"='1',"b"='2'.
        for (int i = 0; i < form->indnatts; i++) {
            int attnum = form->indkey.values[i];
            appendStringInfoChar(&payload, ',');
            append_quoted(&payload, SPI_fname(tupdesc, attnum), '"');
            appendStringInfoChar(&payload, '=');
            /* Key columns are never null; an empty text stands for one that would be. */
            const char *value = SPI_getvalue(trigtuple, tupdesc, attnum);
            append_quoted(&payload, value != nullptr ? value : "", '\'');
        }
        // form points into the index's relation entry, so the index is closed only after the last
        // key column is read.
        index_close(index, AccessShareLock);
        Async_Notify(channel, payload.data);
        // The result of a trigger that fires after the change is ignored, so a null pointer will
        // do.
        return PointerGetDatum(nullptr);
    }
    // Reached only when no index of the table is its primary key.
    ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                    errmsg("triggered_change_notification: must be called on a table with a primary key")));
    QX_RETURN_NULL();
}
