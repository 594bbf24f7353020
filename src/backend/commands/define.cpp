/*
 * Helpers of the definition commands over their option lists.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "utils/fmgrprotos.h"

#include <cstdlib>

// Turns the argument node of a DefElem into the C value a definition command wants, and builds the
// "oids" element. Each getter first settles what a missing argument means, then chooses the
// conversion by the node's tag and raises an error for a tag it can't use. defGetBoolean and
// defGetTypeLength rely on defGetString to get text out of a node, the latter for its error
// message. An ERROR report does not come back, so the returns that follow one are never reached.
DefElem *defWithOids(bool value)
{
    return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}

// The result may be the node's own string (T_Float, T_String) or freshly built, so a caller must
// neither change nor free it.
char *defGetString(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a parameter", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_Integer: {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so
        // 32 bytes never truncate.
        char *buf = (char *) palloc(32);
        snprintf(buf, 32, "%lld", (long long) intVal(def->arg));
        return buf;
    }
    // A Float node keeps its number as text, so 1.50 comes back as "1.50", not reformatted.
    case T_Float:
    case T_String:
        return strVal(def->arg);
    case T_List:
        return NameListToString((List *) def->arg);
    case T_TypeName:
        return TypeNameToString((TypeName *) def->arg);
    case T_A_Star:
        return pstrdup("*");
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

// An option given without an argument counts as true. Otherwise only 0, 1 and the words true,
// false, on and off pass, in any letter case; "yes" or "t" ends in the error at the bottom.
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
            // Any other integer, such as 2, leaves the switch for the common error below.
            break;
        }
    } else {
        char *sval = defGetString(def);
        if (qx_strcasecmp(sval, "true") == 0)
            return true;
        if (qx_strcasecmp(sval, "false") == 0)
            return false;
        if (qx_strcasecmp(sval, "on") == 0)
            return true;
        if (qx_strcasecmp(sval, "off") == 0)
            return false;
    }
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a Boolean value", def->defname)));
    return false;
}

int64 defGetInt64(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return int64(intVal(def->arg));
    // Converting from the text avoids a detour through double, which would round integers above
    // 2^53. The text 5000000000 gives exactly that number, while 1.5 is rejected.
    case T_Float:
        /* The bigint input routine words both the syntax and the range errors. */
        return DatumGetInt64(DirectFunctionCall1(int8in, CStringGetDatum(strVal(def->arg))));
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    }
    return 0;
}

// For a TypeName or a List the result is the node's own list, shared with the parse tree. A plain
// string is wrapped in a new one-element list that still points at the node.
List *defGetQualifiedName(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a parameter", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_TypeName:
        return ((TypeName *) def->arg)->names;
    case T_List:
        return (List *) def->arg;
    case T_String:
        return list_make1(def->arg);
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("argument of %s must be a name", def->defname)));
    }
    return NIL;
}

TypeName *defGetTypeName(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a parameter", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_TypeName:
        return (TypeName *) def->arg;
    case T_String:
        return makeTypeNameFromNameList(list_make1(def->arg));
    default:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("argument of %s must be a type name", def->defname)));
    }
    return nullptr;
}

// The word "variable", in any letter case, gives -1, the mark of a variable-length type. It may
// arrive as a String or as a TypeName, so both are compared.
int defGetTypeLength(DefElem *def)
{
    if (def->arg == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a parameter", def->defname)));
    switch (nodeTag(def->arg)) {
    case T_Integer:
        return int(intVal(def->arg));
    case T_Float:
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires an integer value", def->defname)));
        break;
    case T_String:
        if (qx_strcasecmp(strVal(def->arg), "variable") == 0)
            return -1;
        break;
    case T_TypeName:
        if (qx_strcasecmp(TypeNameToString((TypeName *) def->arg), "variable") == 0)
            return -1;
        break;
    case T_List:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(def->arg));
    }
    // Lists and words other than "variable" end here. defGetString renders the argument for the
    // message, so a length of foo is reported as "foo".
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("invalid argument for %s: \"%s\"", def->defname, defGetString(def))));
    return 0;
}

// The caller passes its own routine, file and line, so the report points at the command that found
// the clash and not at this helper.
void errorConflictingOptions(const char *routine, const char *filename, int lineno)
{
    if (errstart_cold(ERROR, filename, lineno, routine, TEXTDOMAIN))
        errfinish(errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options"));
    qx_unreachable();
}
