/*
 * The hand-written parts of copyObject: list and value copies. The per-kind
 * copies and the dispatcher are generated from the node descriptions.
 */
#include "corvex.h"

#include "nodes/nodefuncs_gen.h"

List *_copyList(const List *from)
{
    Assert(from != NIL && from->type == T_List);
    List *newlist = list_make1(copyObject(lfirst(from->head)));
    for (const ListItem *cell = from->head->next; cell != nullptr; cell = cell->next)
        newlist = lappend(newlist, copyObject(lfirst(cell)));
    return newlist;
}

Value *_copyValue(const Value *from)
{
    Value *newnode = (Value *) newNode(sizeof(Value), T_Value);
    newnode->type = from->type;
    switch (from->type) {
    case T_Integer:
        newnode->val.ival = from->val.ival;
        break;
    case T_Float:
    case T_String:
    case T_BitString:
        newnode->val.str = from->val.str ? pstrdup(from->val.str) : nullptr;
        break;
    case T_Null:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) from->type);
    }
    return newnode;
}
