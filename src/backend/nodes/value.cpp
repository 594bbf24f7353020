/*
 * Constructors of the value nodes. Each node is created with the transient
 * kind Value and then given its concrete kind; the text is stored as given.
 */
#include "corvex.h"

#include "nodes/value.h"

static Value *make_value(NodeTag kind)
{
    Value *v = (Value *) newNode(sizeof(Value), T_Value);
    v->type = kind;
    return v;
}

Value *makeInteger(int64 i)
{
    Value *v = make_value(T_Integer);
    v->val.ival = i;
    return v;
}

Value *makeFloat(char *numericStr)
{
    Value *v = make_value(T_Float);
    v->val.str = numericStr;
    return v;
}

Value *makeString(char *str)
{
    Value *v = make_value(T_String);
    v->val.str = str;
    return v;
}

Value *makeBitString(char *str)
{
    Value *v = make_value(T_BitString);
    v->val.str = str;
    return v;
}
