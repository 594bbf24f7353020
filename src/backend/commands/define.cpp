/*
 * Helpers of the definition commands over their option lists.
 */
#include "corvex.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"

DefElem *defWithOids(bool value)
{
    return makeDefElem(pstrdup("oids"), (Node *) makeInteger(value ? 1 : 0));
}
