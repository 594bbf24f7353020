/*
 * Minimal lists, string values and expression properties.
 *
 * TODO(standin): the node subsystem replaces this file.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"

#define STANDIN __attribute__((weak))

STANDIN List *lappend(List *list, void *datum)
{
    if (list == NIL) {
        list = palloc0_object<List>();
        list->type = T_List;
    }
    if (list->length == list->max_length) {
        int newmax = list->max_length ? list->max_length * 2 : 4;
        void **elements = palloc_array<void *>(newmax);
        if (list->length)
            memcpy(elements, list->elements, sizeof(void *) * list->length);
        list->elements = elements;
        list->max_length = newmax;
    }
    list->elements[list->length++] = datum;
    return list;
}

STANDIN List *list_make1(void *x1) { return lappend(NIL, x1); }
STANDIN List *list_make2(void *x1, void *x2) { return lappend(lappend(NIL, x1), x2); }

STANDIN Value *makeString(char *str)
{
    Value *v = palloc0_object<Value>();
    v->type = T_String;
    v->str = str;
    return v;
}

STANDIN Oid exprType(const Node *expr)
{
    if (!expr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Const:
        return ((const Const *) expr)->consttype;
    case T_Param:
        return ((const Param *) expr)->paramtype;
    case T_Aggref:
        return ((const Aggref *) expr)->aggtype;
    case T_WindowFunc:
        return ((const WindowFunc *) expr)->wintype;
    case T_FuncExpr:
        return ((const FuncExpr *) expr)->funcresulttype;
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        return ((const OpExpr *) expr)->opresulttype;
    case T_ScalarArrayOpExpr:
        return 16; /* boolean */
    case T_ArrayCoerceExpr:
        return ((const ArrayCoerceExpr *) expr)->resulttype;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
    }
}

STANDIN Oid exprInputCollation(const Node *expr)
{
    if (!expr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Aggref:
        return ((const Aggref *) expr)->inputcollid;
    case T_WindowFunc:
        return ((const WindowFunc *) expr)->inputcollid;
    case T_FuncExpr:
        return ((const FuncExpr *) expr)->inputcollid;
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        return ((const OpExpr *) expr)->inputcollid;
    case T_ScalarArrayOpExpr:
        return ((const ScalarArrayOpExpr *) expr)->inputcollid;
    default:
        return InvalidOid;
    }
}
