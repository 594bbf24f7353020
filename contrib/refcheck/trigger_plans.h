// Statements a trigger function prepares once and keeps for the backend's
// life, and the SQL text of names taken from trigger arguments. Shared by
// the trigger modules built on SPI.
#pragma once

#include "corvex.h"

#include "catalog/namespace.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "nodes/list.h"
#include "utils/elog.h"
#include "utils/varlena.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace trigger_plans {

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

} // namespace trigger_plans
