// What the row-trigger modules share: the checks of how a trigger function
// was called, statements prepared once and kept for the backend's life, and
// the SQL text of names taken from trigger arguments.
#pragma once

#include "corvex.h"

#include "catalog/namespace.h"
#include "access/htup.h"
#include "commands/trigger.h"
#include "fmgr.h"
#include "executor/spi.h"
#include "nodes/list.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/varlena.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace spi_trigger {

enum TriggerNeeds { NEED_ROW = 1, NEED_BEFORE = 2 };

/*
 * The call data of a call by the trigger manager, fired for each row and
 * before the event when needs asks for it; each refusal is an internal error
 * whose message begins with prefix.
 */
inline TriggerCallData *checked_trigger_call(FunctionCallFrame *fcinfo, const char *prefix, int needs)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        elog(ERROR, "%snot fired by trigger manager", prefix);
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    if ((needs & NEED_ROW) && !(trigdata->tg_event & TRIGGER_EVENT_ROW))
        elog(ERROR, "%smust be fired for row", prefix);
    if ((needs & NEED_BEFORE) && (trigdata->tg_event & TRIGGER_EVENT_TIMINGMASK) != TRIGGER_EVENT_BEFORE)
        elog(ERROR, "%smust be fired before event", prefix);
    return trigdata;
}

/* The number of the triggering table's column named by a trigger argument; 09000 when there is none. */
inline int stamped_column(const TriggerCallData *trigdata, const char *relname, const char *column)
{
    int attnum = SPI_fnumber(trigdata->tg_relation->rd_att, column);
    if (attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_TRIGGERED_ACTION_EXCEPTION),
                        errmsg("\"%s\" has no attribute \"%s\"", relname, column)));
    return attnum;
}

/* The row an INSERT or UPDATE will store: the inserted row or the new row. */
inline HeapTuple row_to_store(const TriggerCallData *trigdata)
{
    return (trigdata->tg_event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE ? trigdata->tg_newtuple
                                                                                : trigdata->tg_trigtuple;
}

/*
 * The statements kept for one trigger. A trigger dropped and created again
 * under the same name, or with other arguments, gets a group of its own: the
 * identity is the trigger's OID and its whole argument list.
 */
struct KeptPlanGroup {
    std::vector<SpiPlanPtr> plans;
};

/* The group of trigger for the statements of one kind (an event, say); empty until prepared. */
inline KeptPlanGroup &find_plan(std::unordered_map<std::string, KeptPlanGroup> &groups, const TriggerEntry *trigger,
                                const char *kind)
{
    std::string identity = std::to_string(trigger->tgoid) + "$" + kind;
    for (int i = 0; i < trigger->tgnargs; i++) {
        const char *arg = trigger->tgargs[i];
        identity += "$" + std::to_string(strlen(arg)) + ":" + arg;
    }
    return groups[identity];
}

/*
 * A table name from a trigger argument as SQL text: read by the rules for
 * (possibly qualified) identifiers, then quoted, so that an argument cannot
 * add anything to the statement it is written into.
 */
inline char *quoted_relation_name(const char *arg)
{
    return NameListToQuotedString(textToQualifiedNameList(cstring_to_text(arg)));
}

/* A column name from a trigger argument as SQL text: one identifier, quoted. */
inline const char *quoted_column_name(const char *arg)
{
    List *names = textToQualifiedNameList(cstring_to_text(arg));
    if (list_length(names) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid column name \"%s\"", arg)));
    return NameListToQuotedString(names);
}

} // namespace spi_trigger
