/*
 * Helpers of the definition commands over their option lists.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "catalog/namespace.h"
#include "nodes/value.h"

#include <cstdlib>
#include <strings.h>

DefElem *defWithOids(bool value)
{
    return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}

char *defGetString(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a parameter", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return psprintf("%lld", (long long) intVal(def->arg));
    case T_Float:
    case T_String:
        return strVal(def->arg);
    case T_List:
        return NameListToString((List *) def->arg);
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(def->arg));
    }
    return nullptr;
}

double defGetNumeric(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return double(intVal(def->arg));
    case T_Float:
        return atof(strVal(def->arg));
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    }
    return 0;
}

bool defGetBoolean(DefElem *def)
{
    if (def->arg == nullptr)
        return true;
    if (IsA(def->arg, Integer)) {
        switch (intVal(def->arg)) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            break;
        }
    } else {
        char *sval = defGetString(def);
        if (strcasecmp(sval, "true") == 0 || strcasecmp(sval, "on") == 0)
            return true;
        if (strcasecmp(sval, "false") == 0 || strcasecmp(sval, "off") == 0)
            return false;
    }
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a Boolean value", def->defname)));
    return false;
}
